// A start point that reaches into the newcomer's road that calls it: the check must refuse it.
#include "guard/road/NewcomerRoad.h"
