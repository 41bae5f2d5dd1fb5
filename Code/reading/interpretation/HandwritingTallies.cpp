/*
 * Keeps one process-wide accessor table, built with null entries on first use; installing
 * overwrites it by copy and resetting restores nulls.
 */
#include "reading/interpretation/HandwritingTallies.h"

namespace {
HandwritingTallies& Installed()
{
    static HandwritingTallies tallies;
    return tallies;
}
}  // namespace

const HandwritingTallies& HandwritingResults() { return Installed(); }
void InstallHandwritingTallies(const HandwritingTallies& tallies) { Installed() = tallies; }
void ResetHandwritingTallies() { Installed() = HandwritingTallies{}; }
