// Every device record, for units that convert or handle several families.
#pragma once

#include "Records/TavroBaseItem.h"
#include "Records/TavroContactItems.h"
#include "Records/TavroDeviceItems.h"
#include "Records/TavroMediaItems.h"
#include "Records/TavroPersonalItems.h"
