#pragma once
// TarvikLib: the helper functions every program uses, as one namespace (TarvikLib::IsBlank(...)).
#include "foundation/TarvikLibDates.h"
#include "foundation/TarvikLibFiles.h"
#include "foundation/TarvikLibText.h"
