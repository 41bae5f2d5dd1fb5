// The scan commands of the menus and the toolbar joined to the scan run: the switches the
// commands set become the run's state, the run opens the scan dialog and ends in the reading run.
#pragma once

void InstallScanning();
