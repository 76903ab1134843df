#pragma once

class KestroDatas;

// Returns once the store has finished the work it starts by itself after
// opening its file, so a measurement sees only the work it asked for.
void WaitForStoreReady(KestroDatas& store);
