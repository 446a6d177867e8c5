// The program's version, in the one place it is written: the version
// resource (notabix.rc), the version text of the window (app/texts.h) and the
// name of the portable zip (cmake/Dist.cmake reads the lines below) all take
// it from here. Plain #defines, so the resource compiler reads it too.
#ifndef NOTABIX_ASSETS_VERSION_H
#define NOTABIX_ASSETS_VERSION_H

#define NOTABIX_VERSION_MAJOR 1
#define NOTABIX_VERSION_MINOR 0
#define NOTABIX_VERSION_YEAR 2010
#define NOTABIX_VERSION_DATE 526
// The same four numbers as text; the date keeps its leading zero.
#define NOTABIX_VERSION_TEXT "1.0.2010.0526"

#endif
