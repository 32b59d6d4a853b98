/* The AFC connection of the benchmarks' C peers, made by libimobiledevice itself: device look-up, lockdown
 * handshake and the start of "com.apple.afc". */
#pragma once

#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <stdio.h>

/* The AFC client of the phone (its device in *dev), or NULL with a line on standard error. */
static inline afc_client_t afc_peer_connect(const char* udid, const char* name, idevice_t* dev) {
  lockdownd_client_t lockdown = NULL;
  lockdownd_service_descriptor_t service = NULL;
  afc_client_t afc = NULL;
  *dev = NULL;
  if (idevice_new_with_options(dev, udid, IDEVICE_LOOKUP_USBMUX) ||
      lockdownd_client_new_with_handshake(*dev, &lockdown, name) ||
      lockdownd_start_service(lockdown, "com.apple.afc", &service) || afc_client_new(*dev, service, &afc))
    afc = NULL;
  if (service)
    lockdownd_service_descriptor_free(service);
  if (lockdown)
    lockdownd_client_free(lockdown);
  if (!afc)
    fprintf(stderr, "%s: no AFC connection\n", name);
  return afc;
}
