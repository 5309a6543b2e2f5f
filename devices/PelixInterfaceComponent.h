#pragma once
// Serial interface to a sensor of the Pelix family: the plain serial device
// base under its own class name, as station configurations name it.
#include "devices/BaseSerialComponent.h"

class PelixInterfaceComponent : public BaseSerialComponent {};
