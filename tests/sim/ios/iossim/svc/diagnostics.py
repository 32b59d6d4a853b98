"""com.apple.mobile.diagnostics_relay: the power source's I/O registry entry, restart, shut-down and sleep.

Scenario data (Services "Diagnostics"): "IORegistry", the entry answered (replaces the default one); "Status", the
status text of every answer ("Success" by default); "Reply", a whole answer sent to IORegistry requests as it is.
What the phone was asked to do is kept in phone.power_requests ("Restart", "Shutdown", "Sleep")."""
from .. import services

POWER_SOURCE_NAMES = ("IOPMPowerSource", "AppleARMPMUCharger", "AppleSmartBattery")


def default_power_source():
    return {
        "AdapterDetails": {"AdapterVoltage": 5000, "Amperage": 1000, "Watts": 5, "Description": "usb host",
                           "FamilyCode": -536854528},
        "AppleRawCurrentCapacity": 1498, "AppleRawMaxCapacity": 1690, "Amperage": 612, "AtCriticalLevel": False,
        "AtWarnLevel": False, "BatteryData": {"BatterySerialNumber": "F5D6281A2NBGH9WAH", "CycleCount": 312,
                                              "DesignCapacity": 1715, "MaxCapacity": 1690, "ManufactureDate": "1546"},
        "BootVoltage": 3850, "CurrentCapacity": 87, "InstantAmperage": 598, "IsCharging": True,
        "Manufacturer": "A", "Model": "0001-A", "Temperature": 2950, "UpdateTime": 1766300000, "Voltage": 4123,
    }


class DiagnosticsRelay(services.PlistService):
    def Handle(self, message):
        config = self.phone.scenario.services.get("Diagnostics", {})
        status = config.get("Status", "Success")
        request = message.get("Request") if isinstance(message, dict) else None
        if request == "Goodbye":
            self.Send({"Status": status})
            return False
        if request in ("Restart", "Shutdown", "Sleep"):
            with self.phone.lock:
                self.phone.power_requests.append(request)
            self.Send({"Status": status})
            return None
        if request == "IORegistry":
            wanted = (message.get("EntryClass"), message.get("EntryName"))
            if not any(name in POWER_SOURCE_NAMES for name in wanted):
                self.Send({"Status": "Failure"})
            elif "Reply" in config:
                self.Send(config["Reply"])
            else:
                self.Send({"Status": status,
                           "Diagnostics": {"IORegistry": config.get("IORegistry", default_power_source())}})
            return None
        self.Send({"Status": "UnknownRequest"})
        return None


services.register("com.apple.mobile.diagnostics_relay", DiagnosticsRelay.Serve)
