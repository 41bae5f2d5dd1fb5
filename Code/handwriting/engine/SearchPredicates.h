// The predicates of the engine's searches: line predicates for the stem, beam, tail and rest
// stages, and region-map predicates over rectangles (a region's or an episode's bounds first, the
// caller's key second).
#pragma once
#include "engine/SearchHandles.h"

class TLinePrimitive;

// Shared tests of the line predicates.
namespace LineTests {
bool Live(const TLinePrimitive& line);
bool LeftEndIn(const TLinePrimitive& line, const TSRect& k);
bool RightEndIn(const TLinePrimitive& line, const TSRect& k);
bool EitherEndIn(const TLinePrimitive& line, const TSRect& k);
bool BoundsOverlap(const TLinePrimitive& line, const TSRect& k);
bool BoundsInside(const TLinePrimitive& line, const TSRect& k);
} // namespace LineTests

#define VT_LINE_PREDICATE(Name)                                                                                        \
    class Name : public TLinePrimitiveSearchCallback                                                                   \
    {                                                                                                                  \
    public:                                                                                                            \
        using TLinePrimitiveSearchCallback::TLinePrimitiveSearchCallback;                                              \
        bool operator()(TLinePrimitive* line, TLineSearchHandle& handle) override;                                     \
    };

VT_LINE_PREDICATE(TLinePrimitiveVerticalCallback)
VT_LINE_PREDICATE(TLinePrimitiveVerticalRHCallback)
VT_LINE_PREDICATE(TLinePrimitiveVerticalRectCallback)
VT_LINE_PREDICATE(TLinePrimitiveContigCallback)
VT_LINE_PREDICATE(TLinePrimitiveIntersectCallback)
VT_LINE_PREDICATE(TLinePrimitive2HIntersectCallback)
VT_LINE_PREDICATE(TLinePrimitiveLineEndsCallback)
VT_LINE_PREDICATE(THLinePrimitiveLineLOriginCallback)
VT_LINE_PREDICATE(THLinePrimitiveLineROriginCallback)
#undef VT_LINE_PREDICATE

// A horizontal line whose extent lies in the handle's left..right and whose bounds lie in a rectangle.
class TLinePrimitiveHCallback : public TLinePrimitiveSearchCallback
{
public:
    TLinePrimitiveHCallback(TParseDispatcher* d, const TSRect& r) : TLinePrimitiveSearchCallback(d), m_rect(r) {}
    bool operator()(TLinePrimitive* line, TLineSearchHandle& handle) override;

protected:
    TSRect m_rect;
};

// The same within half a stave of the bitmap's edges, for lines the beam stage has not taken.
class TLinePrimitiveHBCallback : public TLinePrimitiveHCallback
{
public:
    explicit TLinePrimitiveHBCallback(TParseDispatcher* d);
    bool operator()(TLinePrimitive* line, TLineSearchHandle& handle) override;
};

// Origin predicates: option 3 takes any line, the other options lines without kind bit 0x40 only.
class TLinePrimitiveLineOriginCallback : public TLinePrimitiveSearchCallback
{
public:
    TLinePrimitiveLineOriginCallback(TParseDispatcher* d, uint8_t option)
        : TLinePrimitiveSearchCallback(d), m_option(option)
    {
    }

protected:
    bool KindAllowed(const TLinePrimitive& line) const;
    uint8_t m_option;
};

class TLinePrimitiveLineLOriginCallback : public TLinePrimitiveLineOriginCallback
{
public:
    using TLinePrimitiveLineOriginCallback::TLinePrimitiveLineOriginCallback;
    bool operator()(TLinePrimitive* line, TLineSearchHandle& handle) override;
};

class TLinePrimitiveLineROriginCallback : public TLinePrimitiveLineOriginCallback
{
public:
    using TLinePrimitiveLineOriginCallback::TLinePrimitiveLineOriginCallback;
    bool operator()(TLinePrimitive* line, TLineSearchHandle& handle) override;
};

class TPrimitiveHeadCallback : public TPrimitiveSearchCallback
{
public:
    bool operator()(TPrimitive* primitive, TSearchHandle& handle) override;
};

#define VT_REGION_PREDICATE(Name)                                                                                      \
    class Name : public TRegionMapNodeSearchCallback                                                                   \
    {                                                                                                                  \
    public:                                                                                                            \
        bool operator()(const TSRect& node, const TSRect& key) override;                                               \
    };

VT_REGION_PREDICATE(TRegionMapNodeOverlapCallback)
VT_REGION_PREDICATE(TRegionMapNodeEnclosesCallback)
VT_REGION_PREDICATE(TRegionMapNodeEnclosedCallback)
VT_REGION_PREDICATE(TRegionMapNodeSizeRangeCallback)
#undef VT_REGION_PREDICATE

class TRegionMapNodeSearchPCCallback : public TTRegionMapNodeSearchCallback<int16_t>
{
protected:
    ~TRegionMapNodeSearchPCCallback() = default;
};

// The share of the node that the key covers, 0..100.
class TRegionMapNodePCOverlapCallback : public TRegionMapNodeSearchPCCallback
{
public:
    int16_t operator()(const TSRect& node, const TSRect& key) override;
};

// The share of the handle's list already passed: 100 at its end.
int16_t GetProgress(const TLineSearchHandle& handle, const TPrimitiveList& dispatcherList);
uint16_t SwapLineOrientation(uint16_t kind);
int16_t VerticalSideOfPoint(const TLinePrimitive& line, const TSPoint& p);
int16_t SideOfPoint(const TLinePrimitive& line, const TSPoint& p);
