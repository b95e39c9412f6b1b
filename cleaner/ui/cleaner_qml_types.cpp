// Compiled so that the build's meta-object step reads the header and registers its types.
#include "cleaner/ui/cleaner_qml_types.h"
