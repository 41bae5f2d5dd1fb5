/*
 * Counts the nodes of open beams, tuplets, slurs, hairpins and ties as reader events arrive, and
 * writes each node as one NIFF chunk followed by its tags. A read callback notes that the current
 * stem, rest or head belongs to the symbol, and the matching output callback writes the node. The
 * count moves on in the next OnPreReadNewBlock or, for beams, already in OnReadStem. Read, output
 * and next block must therefore come in that order: a count of zero marks the first node, which
 * carries extra tags.
 */
#include "export/SymbolStates.h"

#include "export/ExportError.h"

namespace {
// One pointer for the whole program, not owned: it must be replaced or set to null before the
// output it points to is destroyed.
NiffNodeOutput* nodeOutput = nullptr;

void Chunk(const char code[5], std::initializer_list<int64_t> fields) { WriteNiffNodeChunk(code, fields); }
void Tag(int tag, std::initializer_list<int64_t> values) { WriteNiffNodeTag(tag, values); }
} // namespace

void WriteNiffNodeChunk(const char code[5], std::initializer_list<int64_t> fields)
{
    if (nodeOutput)
        nodeOutput->WriteChunk(code, fields);
}

void WriteNiffNodeTag(int tag, std::initializer_list<int64_t> values)
{
    if (nodeOutput)
        nodeOutput->WriteTag(tag, values);
}

void InstallNiffNodeOutput(NiffNodeOutput* output) { nodeOutput = output; }
NiffNodeOutput* InstalledNiffNodeOutput() { return nodeOutput; }

CNiffSymbolState::CNiffSymbolState(int32_t identifier, int nodeCount, CNiffSymbolEventHandler* handler)
    : identifier_(identifier), nodeCount_(uint8_t(nodeCount)), handler_(handler ? handler : &own_)
{
    // A symbol of zero nodes would count as complete from the start, and its first AdvanceNode
    // would fail.
    CheckOrThrowExportError(nodeCount > 0);
}

// A copy reports to its own handler, never to the one of the state it was copied from.
CNiffSymbolState::CNiffSymbolState(const CNiffSymbolState& other)
    : CNiffSymbolManagerDebugger(), identifier_(other.identifier_), nodeCount_(other.nodeCount_),
      counted_(other.counted_), handler_(&own_)
{
}

// own_ still exists here because members are destroyed after this body; a handler set from outside
// must outlive the state.
CNiffSymbolState::~CNiffSymbolState() { handler_->OnStateEnd(); }

void CNiffSymbolState::WriteNodeTags()
{
    Tag(18, {identifier_});
    if (counted_ == 0)
        Tag(28, {nodeCount_});
}

bool CNiffSymbolState::AdvanceNode()
{
    CheckOrThrowExportError(!IsComplete());
    handler_->OnNode();
    ++counted_;
    return !IsComplete();
}

// Beam.

CNiffSymbolStateBeam::CNiffSymbolStateBeam(int32_t identifier, int32_t voice, int nodes)
    : CNiffSymbolState(identifier, nodes), voice_(voice)
{
}

bool CNiffSymbolStateBeam::AdvanceNode()
{
    // The operands are promoted to int, so a beam with all its nodes counted gives -1 and fails
    // here instead of wrapping round.
    CheckOrThrowExportError(nodeCount_ - counted_ - 1 >= 0);
    return CNiffSymbolState::AdvanceNode();
}

bool CNiffSymbolStateBeam::OnReadStem(const CNiffEventOnReadStem& e)
{
    if (e.grace)
        return true;
    // With four nodes, three stems give true and the fourth gives false. The beam flag of that
    // last stem is not tested, so it may belong to a chord after the beam.
    const bool r = AdvanceNode();
    if (r)
        CheckOrThrowExportError(e.beamed != 0);
    return r;
}

void CNiffSymbolStateBeam::OnOutputStem(const CNiffEventOnOutputStem& e)
{
    if (e.grace)
        return;
    CheckOrThrowExportError(e.beamed != 0);
    // Nodes before and after this one: with four nodes (0, 3) while no stem is counted, then (1,
    // 2), (2, 1) and (3, 0).
    Chunk("beam", {counted_, nodeCount_ - counted_ - 1});
    WriteNodeTags();
}

// Tuplet.

CNiffSymbolStateTuplet::CNiffSymbolStateTuplet(int32_t identifier, const CTupletRecord& record,
                                               CNiffSymbolEventHandler* handler)
    : CNiffSymbolState(identifier, record.noteCount, handler), record_(record), remaining_(record.span)
{
}

CNiffSymbolState* CNiffSymbolStateTuplet::Clone() const { return new CNiffSymbolStateTuplet(*this); }

void CNiffSymbolStateTuplet::Consume(const CBeatCounter& d)
{
    // With a ratio of 2/3 an eighth becomes 1/12. A zero duration leaves pending_ alone, so by
    // itself it produces no node.
    if (d.IsNonZero())
        pending_ = record_.Ratio() * d;
}

bool CNiffSymbolStateTuplet::OnReadStem(const CNiffEventOnReadStem& e)
{
    Consume(e.duration);
    return true;
}

bool CNiffSymbolStateTuplet::OnReadRest(const CNiffEventOnReadRest& e)
{
    Consume(e.duration);
    return true;
}

void CNiffSymbolStateTuplet::WriteNode()
{
    if (!pending_.IsNonZero())
        return;
    Chunk("tupl", {});
    if (counted_ == 0)
        Tag(45, {int64_t(record_.notated.Packed()), int64_t(record_.span.Packed()), record_.bracket});
    WriteNodeTags();
}

bool CNiffSymbolStateTuplet::OnPreReadNewBlock()
{
    if (!pending_.IsNonZero())
        return true;
    remaining_ = remaining_ - pending_;
    // The result is ignored because the remaining time decides the end: three members of 1/12 use
    // up a span of 1/4. The call still fails if more members come than the record's note count.
    AdvanceNode();
    pending_ = CBeatCounter();
    return remaining_ > CBeatCounter();
}

// Slur and hairpin.

CNiffSymbolStateLength::CNiffSymbolStateLength(int32_t identifier, const CBeatCounter& length)
    : CNiffSymbolState(identifier, 2), full_(length), remaining_(length)
{
}

bool CNiffSymbolStateLength::Consume(const CBeatCounter& d)
{
    if (!d.IsNonZero())
        return true;
    // Nothing is consumed yet, so this is the first node. With a length of 1/2 and two quarters,
    // the first leaves 1/4, and the second leaves 0 and sets the last node below.
    if (remaining_ == full_)
        pending_ = 1;
    remaining_ = remaining_ - d;
    if (remaining_ >= CBeatCounter())
        handler_->OnLength(full_ - remaining_);
    // If the first chord alone uses up the length it gets just the first node; the next event with
    // a duration takes remaining_ below zero and gets the second.
    if (!(remaining_ > CBeatCounter()))
        pending_ = 1;
    return true;
}

void CNiffSymbolStateLength::WriteNode()
{
    if (!pending_)
        return;
    WriteChunk();
    if (counted_ == 0)
        Tag(44, {1});
    WriteNodeTags();
}

bool CNiffSymbolStateLength::OnPreReadNewBlock()
{
    if (!pending_)
        return true;
    pending_ = 0;
    return AdvanceNode();
}

CNiffSymbolStateSlur::CNiffSymbolStateSlur(int32_t identifier, const CSlurRecord& record)
    : CNiffSymbolStateLength(identifier, record.span), record_(record)
{
}

void CNiffSymbolStateSlur::WriteChunk() { Chunk("slur", {}); }

CNiffSymbolStateHairpin::CNiffSymbolStateHairpin(int32_t identifier, const CNiffDescriptionHairpin& hairpin)
    : CNiffSymbolStateLength(identifier, hairpin.length), hairpin_(hairpin)
{
}

void CNiffSymbolStateHairpin::WriteChunk() { Chunk("hrpn", {hairpin_.kind}); }

// Tie.

CNiffSymbolStateTie::CNiffSymbolStateTie(int32_t identifier, int32_t voice, int position)
    : CNiffSymbolState(identifier, 2), voice_(voice), position_(uint8_t(position))
{
}

bool CNiffSymbolStateTie::OnReadStem(const CNiffEventOnReadStem&)
{
    // The tie is made while its first chord is read: the first stem it sees is the next chord's.
    if (stemsSeen_ > 0)
        return false;
    stemsSeen_ = 1;
    return true;
}

bool CNiffSymbolStateTie::OnReadNotehead(const CNiffEventOnReadNotehead& e)
{
    // Both sides are narrowed to uint8_t, so a negative step such as -2 compares as 254 on each
    // side and still matches.
    if (uint8_t(e.position) == position_ && !e.grace)
        flagged_ = 1;
    return true;
}

void CNiffSymbolStateTie::OnOutputNotehead(const CNiffEventOnOutputNotehead& e)
{
    // The same test as when the head was read: a grace note is passed over both times, so a tie
    // next to one never meets an unflagged head.
    if (uint8_t(e.position) != position_ || e.grace)
        return;
    CheckOrThrowExportError(flagged_ != 0);
    Chunk("tie ", {});
    if (counted_ == 0)
        Tag(44, {2});
    WriteNodeTags();
}

bool CNiffSymbolStateTie::OnPreReadNewBlock()
{
    // A block without the tied head does not count as a node; the tie then ends at the next stem,
    // through stemsSeen_.
    if (!flagged_)
        return true;
    flagged_ = 0;
    return AdvanceNode();
}
