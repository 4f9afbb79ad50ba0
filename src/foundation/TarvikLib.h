#pragma once
// TarvikLib: the helper functions every program uses, as one namespace (TarvikLib::IsBlank(...)).
#include "foundation/text/TarvikLibDates.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/text/TarvikLibText.h"
