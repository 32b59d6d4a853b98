"""Simulated iPhones behind a fake usbmuxd, reached through the real libusbmuxd and libimobiledevice."""
from .scenario import Scenario, write_scenario  # noqa: F401
from .services import PlistService, register  # noqa: F401
from .simulator import PAIRED_HOST_ID, Simulator  # noqa: F401
