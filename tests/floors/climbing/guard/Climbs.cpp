// A guard file that includes a window header: the floors check must refuse this tree.
#include "ui/MainController.h"
