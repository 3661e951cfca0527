KRLD-DOS-PROGRAM krld-dos-command
# The DOS command interpreter of this machine: a DOS program image, run
# as the native program named on the first line (docs/dos-programs.md).
