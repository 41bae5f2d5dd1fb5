// The handles of the engine's searches and the bases of their predicates: a walk keeps its place
// in a handle (as an index, so that elements added during the walk leave it valid) and asks a
// predicate object whether an element fits.
#pragma once
#include "engine/ValueTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TPrimitive;
class TLinePrimitive;
class TParseDispatcher;

using TPrimitiveList = std::vector<TPrimitive*>;

struct TLineSearchHandle
{
    static constexpr uint32_t kDefaultFlagMask = ~uint32_t(0x80 | 0x100);

    TPrimitiveList* list = nullptr;  // null: the dispatcher's primitive list
    size_t position = 0;             // after the element last returned
    bool started = false;
    uint32_t flagMask = kDefaultFlagMask;
    TSRect rectangle{};
    int16_t key = 0;
    void* owner = nullptr;

    TLineSearchHandle(TPrimitiveList* l, const TSRect& r) : list(l), rectangle(r) {}
    TLineSearchHandle(int16_t k, TPrimitiveList* l, int32_t left, int32_t right, int32_t top, int32_t bottom,
                      uint32_t extraFlags)
        : list(l), flagMask(kDefaultFlagMask | extraFlags), rectangle{left, top, right, bottom}, key(k)
    {
    }
    TLineSearchHandle(TPrimitiveList* l, void* o, int32_t left, int32_t right, int32_t top, int32_t bottom,
                      uint32_t extraFlags)
        : list(l), flagMask(kDefaultFlagMask | extraFlags), rectangle{left, top, right, bottom}, owner(o)
    {
    }
};

struct TSearchHandle
{
    TPrimitiveList* list = nullptr;
    size_t position = 0;
    bool started = false;
    TSRect rectangle{};
    TPrimitive* reference = nullptr;
    int16_t key = 0;
};

class TLinePrimitiveSearchCallback
{
public:
    explicit TLinePrimitiveSearchCallback(TParseDispatcher* dispatcher) : m_dispatcher(dispatcher) {}
    virtual bool operator()(TLinePrimitive* line, TLineSearchHandle& handle) = 0;

protected:
    ~TLinePrimitiveSearchCallback() = default;
    TParseDispatcher* m_dispatcher;
};

class TPrimitiveSearchCallback
{
public:
    virtual bool operator()(TPrimitive* primitive, TSearchHandle& handle) = 0;

protected:
    ~TPrimitiveSearchCallback() = default;
};

// Region-map predicates are called with a region's bounds first and the caller's key second.
template <typename R> class TTRegionMapNodeSearchCallback
{
public:
    virtual R operator()(const TSRect& node, const TSRect& key) = 0;

protected:
    ~TTRegionMapNodeSearchCallback() = default;
};

class TRegionMapNodeSearchCallback : public TTRegionMapNodeSearchCallback<bool>
{
protected:
    ~TRegionMapNodeSearchCallback() = default;
};
