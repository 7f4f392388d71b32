#pragma once

// Milliseconds from one scan to the next, in the windowed and the headless mode alike.
inline constexpr int ScanIntervalMs = 65535;
