// A network namespace of the test's own, so the fixed ports of the monitors collide with nothing.
#pragma once

// Moves the process into a new network namespace with its loopback up; false when it cannot.
bool EnterPrivateNetwork();
