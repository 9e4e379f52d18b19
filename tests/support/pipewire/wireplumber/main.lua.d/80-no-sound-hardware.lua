-- WirePlumber on a machine without sound, camera or video hardware (a build machine, a
-- container): no monitors that look for such hardware. Devices come from elsewhere (null
-- sinks loaded through pipewire-pulse, a JACK server's PipeWire device). Everything else,
-- the choice of default devices, their storage and the fallback sink, stays as on a desktop.
-- Loaded before 90-enable-all.lua, which reads these switches.
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
