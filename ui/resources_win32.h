#pragma once
// Resource ids of the Windows program; included by the resource script too,
// so preprocessor definitions only.

#define KEYHARP_ICON 1
