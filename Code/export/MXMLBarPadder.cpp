/*
 * Writes a padding rest as a note element and moves both clocks past it: the writer's output time
 * and the pending time of the voices. The two public methods differ only in the note type that
 * WriteRest gives.
 */
#include "export/MXMLBarPadder.h"

#include "export/MXMLWriter.h"

void CBarPadderXML::WriteRest(CReaderTimeline& timeline, const CBeatCounter& duration, int voice, bool wholeBar)
{
    writer_.BeginElement(MXN(96));
    writer_.WriteOpenTag(MXN(120), MXN(1));
    writer_.WriteDuration(duration);
    if (voice != -1)
        writer_.WriteIntElement(MXN(172), voice + 1);
    // A part-bar rest gets a type only when it is a plain 1/n; 3/8 has none and is told by its
    // duration.
    const TCHAR* type = wholeBar ? MXN(182) : MXMLNoteTypeOfDenominator(duration.Denominator());
    if (type && (wholeBar || duration.Numerator() == 1))
        writer_.WriteTextElement(MXN(169), type);
    writer_.EndElement(MXN(96));
    writer_.outputTime = writer_.outputTime + duration;
    // Voice -1 stands for all four voices.
    const int first = voice < 0 ? 0 : voice, last = voice < 0 ? 3 : voice;
    for (int v = first; v <= last; ++v)
        if (duration > timeline.voices[v].pending)
            timeline.voices[v].pending = duration;
    timeline.lastVoice = voice;
}

void CBarPadderXML::PadWithRest(CReaderTimeline& timeline, const CBeatCounter& duration, int voice)
{
    WriteRest(timeline, duration, voice, false);
}

void CBarPadderXML::PadWithBarRest(CReaderTimeline& timeline, const CBeatCounter& duration, int voice)
{
    WriteRest(timeline, duration, voice, true);
}
