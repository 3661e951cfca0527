# The user profile of this machine: application, key and bytes in hex, one entry a line.
# Rewritten whole by the window system; see docs/window-system.md.
QW_Lanternfold:Options	ZLTPaletteAware	01000000
PM_Display	Resolution	80020000e001000000010000
