-- No Bluetooth audio on a machine without such hardware, and no system bus to ask BlueZ on.
bluez_monitor.enabled = false
