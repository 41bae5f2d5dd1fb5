#include "TChar.h"
