// Open spanning symbols while a staff is read: beam, tuplet, slur, tie and hairpin states that
// count their nodes from reader events and write their NIFF nodes through the installed node
// output (none installed: nothing is written).
#pragma once

#include "export/ExportEvents.h"
#include "export/ScoreStreamItems.h"
#include "export/TextDescriptions.h"

#include <cstdint>
#include <initializer_list>

// Where the states' NIFF chunks and tags go; the NIFF writer installs one while it writes.
class NiffNodeOutput {
public:
    virtual ~NiffNodeOutput() = default;
    // The list refers to a temporary array that ends with the calling expression, so an output
    // that needs the values later must copy them.
    virtual void WriteChunk(const char code[5], std::initializer_list<int64_t> fields) = 0;
    virtual void WriteTag(int tag, std::initializer_list<int64_t> values) = 0;
};
void InstallNiffNodeOutput(NiffNodeOutput* output);
NiffNodeOutput* InstalledNiffNodeOutput();
// One chunk or tag through the installed output (nothing when none is installed).
void WriteNiffNodeChunk(const char code[5], std::initializer_list<int64_t> fields);
void WriteNiffNodeTag(int tag, std::initializer_list<int64_t> values);

enum NiffSymbolKind { SymbolKindBeam = 0, SymbolKindTuplet = 1, SymbolKindSlur = 2, SymbolKindTie = 3,
                      SymbolKindHairpin = 4 };

// Base of the open symbols. The bool callbacks answer true while the symbol goes on and false when
// it is finished; the defaults here go on and write nothing, so a derived state overrides just the
// events it counts or writes on.
class CNiffSymbolState : public CNiffSymbolManagerDebugger {
public:
    CNiffSymbolState(int32_t identifier, int nodeCount, CNiffSymbolEventHandler* handler = nullptr);
    CNiffSymbolState(const CNiffSymbolState& other);
    // handler_ may point at the object's own own_, and a memberwise assignment would leave it
    // pointing into the source object.
    CNiffSymbolState& operator=(const CNiffSymbolState&) = delete;
    virtual ~CNiffSymbolState();
    // Returns a new object that the caller owns. It keeps the node count and the derived state's
    // progress, so it can go on from the middle of a symbol, but not an outside handler.
    virtual CNiffSymbolState* Clone() const = 0;
    virtual int Voice() const { return -1; }
    // An exact match, so a state that keeps the default voice of -1 accepts only -1.
    virtual bool AcceptsVoice(int v) const { return Voice() == v; }
    virtual int Kind() const = 0;
    virtual bool OnPreReadNewBlock() { return true; }
    virtual bool OnEndOfBar() { return true; }
    virtual bool OnReadStem(const CNiffEventOnReadStem&) { return true; }
    virtual bool OnReadNotehead(const CNiffEventOnReadNotehead&) { return true; }
    virtual bool OnReadRest(const CNiffEventOnReadRest&) { return true; }
    virtual void OnOutputStem(const CNiffEventOnOutputStem&) {}
    virtual void OnOutputNotehead(const CNiffEventOnOutputNotehead&) {}
    virtual void OnOutputRest(const CNiffEventOnOutputRest&) {}
    // Call it after the node's chunk and before the node is counted, or the first node loses its
    // node count tag.
    virtual void WriteNodeTags();
    // Counts one node and tells whether more are due: with two nodes the first call gives true,
    // the second false, and a third fails.
    virtual bool AdvanceNode();
    virtual bool IsComplete() const { return counted_ >= nodeCount_; }

    // Null brings back the built-in handler, so handler_ can be called without a test. The state
    // does not take ownership.
    void SetHandler(CNiffSymbolEventHandler* handler) { handler_ = handler ? handler : &own_; }
    CNiffSymbolEventHandler* Handler() const { return handler_; }
    bool HasOwnHandler() const { return handler_ == &own_; }
    int32_t Identifier() const { return identifier_; }
    int NodeCount() const { return nodeCount_; }
    int NodesCounted() const { return counted_; }

protected:
    int32_t identifier_;
    uint8_t nodeCount_;
    uint8_t counted_ = 0;
    CNiffSymbolEventHandler* handler_;
    CNiffSymbolEventHandler own_;
};

// Counts on read stems rather than on new blocks, so the count is the index of the current chord
// when its stem is output. Grace stems are skipped on both the read and the output side and so
// take no node.
class CNiffSymbolStateBeam : public CNiffSymbolState {
public:
    CNiffSymbolStateBeam(int32_t identifier, int32_t voice, int nodes);
    CNiffSymbolState* Clone() const override { return new CNiffSymbolStateBeam(*this); }
    int Voice() const override { return voice_; }
    int Kind() const override { return SymbolKindBeam; }
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    void OnOutputStem(const CNiffEventOnOutputStem& e) override;
    bool AdvanceNode() override;

private:
    int32_t voice_;
};

class CNiffSymbolStateTuplet : public CNiffSymbolState {
public:
    CNiffSymbolStateTuplet(int32_t identifier, const CTupletRecord& record, CNiffSymbolEventHandler* handler);
    CNiffSymbolState* Clone() const override;
    int Voice() const override { return record_.voice; }
    int Kind() const override { return SymbolKindTuplet; }
    bool OnPreReadNewBlock() override;
    // Unlike the other states, a tuplet answers false at the end of a bar, even with time
    // remaining.
    bool OnEndOfBar() override { return false; }
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    bool OnReadRest(const CNiffEventOnReadRest& e) override;
    void OnOutputStem(const CNiffEventOnOutputStem&) override { WriteNode(); }
    void OnOutputRest(const CNiffEventOnOutputRest&) override { WriteNode(); }
    const CTupletRecord& Record() const { return record_; }

private:
    void Consume(const CBeatCounter& d);
    void WriteNode();
    CTupletRecord record_;
    // remaining_ is the sounding time still to fill, and pending_ is the scaled duration of the
    // current member, zero between members. pending_ is subtracted only at the next block, so the
    // output callbacks can still see it.
    CBeatCounter remaining_, pending_;
};

// Slurs and hairpins: a first node at the first chord or rest with a duration, a last one where
// the length runs out.
class CNiffSymbolStateLength : public CNiffSymbolState {
public:
    CNiffSymbolStateLength(int32_t identifier, const CBeatCounter& length);
    bool OnPreReadNewBlock() override;
    bool OnReadStem(const CNiffEventOnReadStem& e) override { return Consume(e.duration); }
    bool OnReadRest(const CNiffEventOnReadRest& e) override { return Consume(e.duration); }
    void OnOutputStem(const CNiffEventOnOutputStem&) override { WriteNode(); }
    void OnOutputRest(const CNiffEventOnOutputRest&) override { WriteNode(); }

protected:
    // Writes just the symbol's own chunk; WriteNode adds the tags after it.
    virtual void WriteChunk() = 0;
    bool Consume(const CBeatCounter& d);
    void WriteNode();
    // full_ stays fixed, so full_ - remaining_ is the time consumed so far, the value passed to
    // the handler's OnLength.
    CBeatCounter full_, remaining_;
    // Set while the current chord or rest carries a node; cleared at the next block, which counts
    // that node.
    uint8_t pending_ = 0;
};

class CNiffSymbolStateSlur : public CNiffSymbolStateLength {
public:
    CNiffSymbolStateSlur(int32_t identifier, const CSlurRecord& record);
    CNiffSymbolState* Clone() const override { return new CNiffSymbolStateSlur(*this); }
    int Voice() const override { return record_.voice; }
    int Kind() const override { return SymbolKindSlur; }

private:
    void WriteChunk() override;
    CSlurRecord record_;
};

class CNiffSymbolStateHairpin : public CNiffSymbolStateLength {
public:
    CNiffSymbolStateHairpin(int32_t identifier, const CNiffDescriptionHairpin& hairpin);
    CNiffSymbolState* Clone() const override { return new CNiffSymbolStateHairpin(*this); }
    // Hairpins have no voice of their own and are matched by voice 0 alone.
    int Voice() const override { return 0; }
    int Kind() const override { return SymbolKindHairpin; }

private:
    void WriteChunk() override;
    CNiffDescriptionHairpin hairpin_;
};

// A tie of two nodes between heads at the same position. A head is flagged when read, written when
// output and counted at the next block. A rest, or a second stem seen before both nodes are
// counted, ends the tie early.
class CNiffSymbolStateTie : public CNiffSymbolState {
public:
    CNiffSymbolStateTie(int32_t identifier, int32_t voice, int position);
    CNiffSymbolState* Clone() const override { return new CNiffSymbolStateTie(*this); }
    int Voice() const override { return voice_; }
    // Here -1 on either side matches every voice, unlike the exact match in the base class.
    bool AcceptsVoice(int v) const override { return v == -1 || voice_ == -1 || v == voice_; }
    int Kind() const override { return SymbolKindTie; }
    bool OnPreReadNewBlock() override;
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    bool OnReadNotehead(const CNiffEventOnReadNotehead& e) override;
    bool OnReadRest(const CNiffEventOnReadRest&) override { return false; }
    void OnOutputNotehead(const CNiffEventOnOutputNotehead& e) override;
    // Gives the position as narrowed to uint8_t, so a step of -2 comes back as 254.
    virtual int TiedPosition() const { return position_; }

private:
    int32_t voice_;
    uint8_t position_;
    int32_t stemsSeen_ = 0;
    // Tells that the current block holds the tied head; output of a matching head without it is an
    // error.
    uint8_t flagged_ = 0;
};
