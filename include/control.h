// Run control: the matrix printer of the report (the entry itself is main).
#pragma once

#include <cstdio>

#include "records.h"

int prnutmtx(const char *title, std::FILE *fileout, const Utmtx *matrix);
