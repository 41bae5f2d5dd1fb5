// The pass that ends a page's reading: with "Advanced Correction" the missing time signatures are
// inferred and every bar of every staff is fitted to the signature in force and rewritten in place;
// then, always, each staff's slurs get their spans and become ties where they join equal chords.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where each system of each staff begins in the reading page's rectangle table (-1: the staff has
// no such system), sized from the streams.
struct SystemFirstRectTable {
    int systems = 0;
    std::vector<int32_t> first;  // [slot * systems + system]
    int32_t& At(int slot, int system) { return first[std::size_t(slot) * std::size_t(systems) + std::size_t(system)]; }
    int32_t Get(int slot, int system) const
    {
        return system < systems ? first[std::size_t(slot) * std::size_t(systems) + std::size_t(system)] : -1;
    }
};
void BuildSystemFirstRects(int slotCount, SystemFirstRectTable& table);

struct PageFinishSettings {
    bool advancedCorrection = true;
    int32_t pageNumber = 0;  // 0: the page goes first in the score (a pickup may open it)
    int slotCount = 0;       // slots 1 .. slotCount - 1 are the staves
};

// The handwriting layer's signature at the bar being built, while a handwriting bar is read; left
// null it is 4/4.
struct HandwritingTimeHook {
    bool (*timeAtBar)(int& numerator, int& denominator) = nullptr;
};
HandwritingTimeHook& HandwritingTimeHooks();

bool FinishPageStreams(const PageFinishSettings& settings);
// The reading task's form: the settings of the reading options and the page being read.
bool FinishPageStreams();
// Installs the pass into the reading task's stages.
void InstallPageFinish();
