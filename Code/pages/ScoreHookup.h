// Installs what the score model asks of the page list (entries by key, id and index, their flags,
// the current index, the saved mark, the library path) into the score's service table, leaving its
// other entries as they are; and points the page store's score hooks at the score model.
#pragma once

void InstallPageListIntoScore();
void InstallScoreIntoPageStore();
