/* Test client for the simulated iPhones: runs AFC operations and watches device events through libimobiledevice. */
#include <libimobiledevice/afc.h>
#include <libimobiledevice/house_arrest.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The list ends at a NULL entry, and a NULL list prints nothing, so callers may print before
   looking at the result code. Dictionaries alternate keys and values, each on its own line: a size
   of 12 gives "info st_size", then "info 12". */
static void print_dictionary(const char* op, char** list)
{
    for (int i = 0; list && list[i]; ++i)
        printf("%s %s\n", op, list[i]);
}

/* Copies a local file to the device in blocks of up to 64 KiB; 150000 bytes go as 65536, 65536 and
   18928. The mode decides between replacing and appending. Returns 0, the AFC error, -1 if the
   local file can't be opened, or -2 on a short write. */
static int put_file(afc_client_t afc, const char* local, const char* remote, afc_file_mode_t mode)
{
    FILE* in = fopen(local, "rb");
    if (!in)
        return -1;
    uint64_t handle = 0;
    int rc = afc_file_open(afc, remote, mode, &handle);
    char buf[65536];
    size_t got;
    /* rc is tested first, so a failed open or write ends the loop before another block is read. */
    while (rc == 0 && (got = fread(buf, 1, sizeof buf, in)) > 0) {
        uint32_t written = 0;
        rc = afc_file_write(afc, handle, buf, (uint32_t)got, &written);
        if (rc == 0 && written != got)
            rc = -2;
    }
    fclose(in);
    if (handle)
        afc_file_close(afc, handle);
    return rc;
}

static int get_file(afc_client_t afc, const char* remote, const char* local)
{
    uint64_t handle = 0;
    /* The remote file is opened first, so a missing one doesn't create or empty the local file. */
    int rc = afc_file_open(afc, remote, AFC_FOPEN_RDONLY, &handle);
    if (rc)
        return rc;
    FILE* out = fopen(local, "wb");
    char buf[65536];
    uint32_t got = 0;
    /* A successful read of 0 bytes marks the end of the file. An error ends the loop too, leaving
       the part already copied in the local file. */
    while (out && (rc = afc_file_read(afc, handle, buf, sizeof buf, &got)) == 0 && got > 0)
        fwrite(buf, 1, got, out);
    if (out)
        fclose(out);
    afc_file_close(afc, handle);
    return out ? rc : -1;
}

/* seekread PATH OFFSET LEN: prints the position after seeking and the bytes read. */
static int seek_read(afc_client_t afc, const char* remote, long offset, uint32_t len)
{
    uint64_t handle = 0, pos = 0;
    int rc = afc_file_open(afc, remote, AFC_FOPEN_RDONLY, &handle);
    if (rc)
        return rc;
    char* buf = calloc(1, len + 1);
    uint32_t got = 0;
    /* Each step runs only if the one before returned 0, so rc keeps the first failure. A negative
       offset counts from the end: -4 on a 10-byte file prints position 6. */
    if (!(rc = afc_file_seek(afc, handle, offset, offset < 0 ? SEEK_END : SEEK_SET))
        && !(rc = afc_file_tell(afc, handle, &pos)) && !(rc = afc_file_read(afc, handle, buf, len, &got)))
        printf("seekread %llu %.*s\n", (unsigned long long)pos, (int)got, buf);
    free(buf);
    afc_file_close(afc, handle);
    return rc;
}

/* Opens AFC: on SERVICE, or with VEND ("VendContainer"/"VendDocuments") on the container of app SERVICE through
 * house_arrest. Prints "ERR start ..." and returns NULL on failure; *ha receives the house_arrest client to free. */
static afc_client_t open_afc(idevice_t dev, const char* service, const char* vend, house_arrest_client_t* ha)
{
    lockdownd_client_t lockdown = NULL;
    lockdownd_service_descriptor_t svc = NULL;
    int lrc = lockdownd_client_new_with_handshake(dev, &lockdown, "sim_client");
    /* With vend set, house_arrest is the service to start, and the service argument holds the
       app's bundle id, sent later with the command. */
    if (!lrc)
        lrc = lockdownd_start_service(lockdown, vend ? HOUSE_ARREST_SERVICE_NAME : service, &svc);
    lockdownd_client_free(lockdown);
    afc_client_t afc = NULL;
    if (!lrc && !vend && afc_client_new(dev, svc, &afc))
        lrc = -1;
    if (!lrc && vend) {
        plist_t result = NULL;
        char *status = NULL, *error = NULL;
        /* The calls stop at the first failure. result may then still be NULL, which leaves status
           and error NULL as well. */
        if (house_arrest_client_new(dev, svc, ha) || house_arrest_send_command(*ha, vend, service)
            || house_arrest_get_result(*ha, &result))
            lrc = -2;
        plist_get_string_val(plist_dict_get_item(result, "Status"), &status);
        plist_get_string_val(plist_dict_get_item(result, "Error"), &error);
        if (!lrc && error)
            printf("ERR vend %s\n", error);
        /* AFC takes over the house_arrest connection only after the phone has answered "Complete".
           A refused app therefore prints its "ERR vend" line and then "ERR start" with -3. */
        if (!lrc && (!status || strcmp(status, "Complete") || afc_client_new_from_house_arrest_client(*ha, &afc)))
            lrc = -3;
        free(status);
        free(error);
        plist_free(result);
    }
    lockdownd_service_descriptor_free(svc);
    if (lrc)
        printf("ERR start %s %d\n", service, lrc);
    return lrc ? NULL : afc;
}

/* Runs "OP ARGS..." operations in order on one AFC connection; prints "OK op" or "ERR op CODE" for each. */
static int run_afc(const char* udid, const char* service, const char* vend, int network, char** ops, int count)
{
    idevice_t dev = NULL;
    if (idevice_new_with_options(&dev, udid, network ? IDEVICE_LOOKUP_NETWORK : IDEVICE_LOOKUP_USBMUX)) {
        printf("ERR connect device\n");
        return 2;
    }
    house_arrest_client_t ha = NULL;
    afc_client_t afc = open_afc(dev, service, vend, &ha);
    if (!afc) {
        /* ha may be set although AFC failed, for example after a refused vend, so it is released
           here too. */
        house_arrest_client_free(ha);
        idevice_free(dev);
        return 3;
    }
    /* i moves past the operation name here and past its arguments at the bottom. With "ls /a get
       /b c", ls starts at 0 and get at 2, and the loop ends at 5. */
    for (int i = 0; i < count;) {
        const char* op = ops[i++];
        char** a = ops + i;
        int left = count - i, rc = -100, need = 0;
        char** list = NULL;
/* The break must leave the operation loop itself, so the macro can't be wrapped in do/while. Too
   few arguments end the run, and need is set only when there are enough. */
#define NEED(n)                                                                                                        \
    if (left < (n)) {                                                                                                  \
        printf("ERR %s usage\n", op);                                                                                  \
        break;                                                                                                         \
    }                                                                                                                  \
    need = (n)
        if (!strcmp(op, "devinfo")) {
            NEED(0);
            rc = afc_get_device_info(afc, &list);
            print_dictionary(op, list);
        } else if (!strcmp(op, "ls")) {
            NEED(1);
            rc = afc_read_directory(afc, a[0], &list);
            print_dictionary(op, list);
        } else if (!strcmp(op, "info")) {
            NEED(1);
            rc = afc_get_file_info(afc, a[0], &list);
            print_dictionary(op, list);
        } else if (!strcmp(op, "put")) {
            NEED(2);
            rc = put_file(afc, a[0], a[1], AFC_FOPEN_WRONLY);
        } else if (!strcmp(op, "append")) {
            NEED(2);
            rc = put_file(afc, a[0], a[1], AFC_FOPEN_APPEND);
        } else if (!strcmp(op, "get")) {
            NEED(2);
            rc = get_file(afc, a[0], a[1]);
        } else if (!strcmp(op, "seekread")) {
            NEED(3);
            rc = seek_read(afc, a[0], atol(a[1]), (uint32_t)atoi(a[2]));
        } else if (!strcmp(op, "truncate")) {
            NEED(2);
            rc = afc_truncate(afc, a[0], strtoull(a[1], NULL, 10));
        } else if (!strcmp(op, "ftruncate")) {
            NEED(2);
            uint64_t h = 0;
            /* Truncates through an open handle, where "truncate" goes by path. The code reported
               is that of the open or the truncation, not of the close. */
            if (!(rc = afc_file_open(afc, a[0], AFC_FOPEN_RW, &h))) {
                rc = afc_file_truncate(afc, h, strtoull(a[1], NULL, 10));
                afc_file_close(afc, h);
            }
        } else if (!strcmp(op, "mkdir")) {
            NEED(1);
            rc = afc_make_directory(afc, a[0]);
        } else if (!strcmp(op, "rm")) {
            NEED(1);
            rc = afc_remove_path(afc, a[0]);
        } else if (!strcmp(op, "rmtree")) {
            NEED(1);
            rc = afc_remove_path_and_contents(afc, a[0]);
        } else if (!strcmp(op, "mv")) {
            NEED(2);
            rc = afc_rename_path(afc, a[0], a[1]);
        } else if (!strcmp(op, "symlink")) {
            NEED(2);
            /* The first argument is the target and the second the name of the new link, for hard
               links as well. */
            rc = afc_make_link(afc, AFC_SYMLINK, a[0], a[1]);
        } else if (!strcmp(op, "hardlink")) {
            NEED(2);
            rc = afc_make_link(afc, AFC_HARDLINK, a[0], a[1]);
        } else if (!strcmp(op, "mtime")) {
            NEED(2);
            /* AFC takes the time in nanoseconds since 1970, so 1000000000 means one second past
               the epoch. */
            rc = afc_set_file_time(afc, a[0], strtoull(a[1], NULL, 10));
        } else {
            /* How many arguments an unknown name takes can't be told, so the next operation can't
               be found and the run stops. */
            printf("ERR %s unknown\n", op);
            break;
        }
#undef NEED
        afc_dictionary_free(list);
        i += need;
        /* A failed operation doesn't stop the later ones or change the exit status; callers must
           read the ERR lines. */
        if (rc)
            printf("ERR %s %d\n", op, rc);
        else
            printf("OK %s\n", op);
    }
    /* The AFC client goes first because, for an app container, it runs over the connection that
       house_arrest_client_free closes. */
    afc_client_free(afc);
    house_arrest_client_free(ha);
    idevice_free(dev);
    return 0;
}

/* Runs on the library's event thread while run_events sleeps. Each line is flushed so that a
   program reading the output sees it at once. */
static void on_event(const idevice_event_t* event, void* user)
{
    (void)user;
    const char* what = event->event == IDEVICE_DEVICE_ADD ? "add"
        : event->event == IDEVICE_DEVICE_REMOVE           ? "remove"
                                                          : "paired";
    printf("%s %s %s\n", what, event->udid, event->conn_type == CONNECTION_NETWORK ? "network" : "usb");
    fflush(stdout);
}

/* events SECONDS: prints device events until the time is up. */
static int run_events(int seconds)
{
    if (idevice_event_subscribe(on_event, NULL))
        return 2;
    /* Events can arrive as soon as the subscription is made, so an event line may come before this
       one. */
    printf("subscribed\n");
    fflush(stdout);
    sleep((unsigned)seconds);
    idevice_event_unsubscribe();
    return 0;
}

int main(int argc, char** argv)
{
    /* Output to a pipe would otherwise be held back in full blocks; line buffering passes on each
       result as it is printed. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc >= 3 && !strcmp(argv[1], "events"))
        return run_events(atoi(argv[2]));
    if (argc >= 4 && (!strcmp(argv[1], "afc") || !strcmp(argv[1], "afc-net")))
        return run_afc(argv[2], argv[3], NULL, !strcmp(argv[1], "afc-net"), argv + 4, argc - 4);
    /* On the command line VEND comes before BUNDLE, while run_afc takes the bundle id first, hence
       argv[4] before argv[3]. App containers are reached over USB lookup only. */
    if (argc >= 5 && !strcmp(argv[1], "app"))
        return run_afc(argv[2], argv[4], argv[3], 0, argv + 5, argc - 5);
    fprintf(stderr,
        "usage: %s events SECONDS | afc|afc-net UDID SERVICE OP ARGS... | app UDID VEND BUNDLE OP ARGS...\n", argv[0]);
    return 1;
}
