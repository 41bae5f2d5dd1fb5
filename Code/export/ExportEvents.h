// What a reader tells the open spanning-symbol states (the CNiffEvent family, delivered through
// the symbol manager) and what a state reports back (the CNiffSymbolEventHandler family, with
// which the look-ahead readers measure slurs and count tuplet members).
#pragma once

#include "export/BeatCounter.h"

#include <cstdint>

// Events take the state by reference only, so this declaration is enough here.
class CNiffSymbolState;

// Empty common base of the export's event and state classes.
struct CNiffSymbolManagerDebugger {};

// A subclass implements Apply by calling one handler of the state, so a new kind of event also
// needs a handler there.
class CNiffEvent : public CNiffSymbolManagerDebugger {
public:
    virtual ~CNiffEvent() = default;
    // True keeps the state open.
    virtual bool SendTo(CNiffSymbolState& state) const { return Apply(state); }
    // -1 stands for no particular voice; such events also keep the unfiltered SendTo.
    virtual int EventVoice() const { return -1; }
    virtual bool Apply(CNiffSymbolState& state) const = 0;
};

// Adds the voice filter in SendTo. Subclasses override Apply alone; overriding SendTo as well
// would bypass the filter.
class CNiffEventOnSpecificVoice : public CNiffEvent {
public:
    explicit CNiffEventOnSpecificVoice(int32_t v) : voice(v) {}
    bool SendTo(CNiffSymbolState& state) const override;
    int EventVoice() const override { return voice; }
    int32_t voice;
};

class CNiffEventPreReadNewBlock : public CNiffEvent {
public:
    bool Apply(CNiffSymbolState& state) const override;
};

// Derived from the voiceless base, so it reaches a state whatever voice that state accepts.
class CNiffEventOnEndOfBar : public CNiffEvent {
public:
    bool Apply(CNiffSymbolState& state) const override;
};

class CNiffEventOnReadStem : public CNiffEventOnSpecificVoice {
public:
    CNiffEventOnReadStem(int32_t v, bool isBeamed, bool start, uint8_t nodes, const CBeatCounter& d, bool g)
        : CNiffEventOnSpecificVoice(v), beamed(isBeamed), beamStart(start), beamNodes(nodes), duration(d),
          grace(g) {}
    bool Apply(CNiffSymbolState& state) const override;
    uint8_t beamed, beamStart, beamNodes;
    // A copy, so later changes to the caller's counter do not reach the event.
    CBeatCounter duration;
    uint8_t grace;
};

class CNiffEventOnReadNotehead : public CNiffEventOnSpecificVoice {
public:
    CNiffEventOnReadNotehead(int32_t v, int staffPos, int pos, bool cueSize, bool g)
        : CNiffEventOnSpecificVoice(v), staffPosition(staffPos), position(pos), cue(cueSize), grace(g) {}
    bool Apply(CNiffSymbolState& state) const override;
    int staffPosition, position;
    uint8_t cue, grace;
};

class CNiffEventOnReadRest : public CNiffEventOnSpecificVoice {
public:
    CNiffEventOnReadRest(int32_t v, const CBeatCounter& d) : CNiffEventOnSpecificVoice(v), duration(d) {}
    bool Apply(CNiffSymbolState& state) const override;
    CBeatCounter duration;
};

class CNiffEventOnOutputStem : public CNiffEventOnSpecificVoice {
public:
    CNiffEventOnOutputStem(int32_t v, bool isBeamed, bool g) : CNiffEventOnSpecificVoice(v), beamed(isBeamed), grace(g) {}
    bool Apply(CNiffSymbolState& state) const override;
    uint8_t beamed, grace;
};

// Carries the same values as the read event, but here grace may be left out and is then false.
class CNiffEventOnOutputNotehead : public CNiffEventOnSpecificVoice {
public:
    CNiffEventOnOutputNotehead(int32_t v, int staffPos, int pos, bool cueSize, bool g = false)
        : CNiffEventOnSpecificVoice(v), staffPosition(staffPos), position(pos), cue(cueSize), grace(g) {}
    bool Apply(CNiffSymbolState& state) const override;
    int staffPosition, position;
    uint8_t cue, grace;
};

class CNiffEventOnOutputRest : public CNiffEventOnSpecificVoice {
public:
    explicit CNiffEventOnOutputRest(int32_t v) : CNiffEventOnSpecificVoice(v) {}
    bool Apply(CNiffSymbolState& state) const override;
};

// The base only records the end and ignores nodes and lengths, so a subclass overrides just what
// it wants to learn.
class CNiffSymbolEventHandler {
public:
    virtual ~CNiffSymbolEventHandler() = default;
    // An override must set ended itself, because CNiffNodeCounter and others rely on the flag.
    virtual void OnStateEnd() { ended = true; }
    virtual void OnCancel();
    virtual void OnNode() {}
    virtual void OnLength(const CBeatCounter&) {}
    uint8_t ended = 0;
};

// Keeps the length a slur or hairpin consumed.
class CNiffSymbolMeasure : public CNiffSymbolEventHandler {
public:
    // Cancelling counts as an ordinary end here instead of raising the export error.
    void OnCancel() override { ended = true; }
    // The latest report wins; if none arrives, measured stays at 0/1.
    void OnLength(const CBeatCounter& consumed) override { measured = consumed; }
    CBeatCounter measured;
};

// Counts the nodes of a state until it ends.
class CNiffNodeCounter : public CNiffSymbolEventHandler {
public:
    void OnNode() override
    {
        // Nodes reported after the end are not counted. OnCancel is not overridden, so a cancelled
        // state throws.
        if (!ended)
            ++count;
    }
    int32_t count = 0;
};

// Tells a proper end from a cancelled one: both set ended, but only OnStateEnd sets completed.
// Reading ended alone is not enough.
class CNiffSymbolTester : public CNiffSymbolEventHandler {
public:
    void OnStateEnd() override { ended = completed = 1; }
    void OnCancel() override { ended = true; }
    uint8_t completed = 0;
};
