/*
 * Holds the shared call table; installing overwrites every entry, even with null.
 */
#include "score/ScoreServices.h"

ScoreServices InstalledScoreServices;

void InstallScoreServices(const ScoreServices& services)
{
    InstalledScoreServices = services;
}
