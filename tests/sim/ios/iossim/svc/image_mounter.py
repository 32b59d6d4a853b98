"""com.apple.mobile.mobile_image_mounter: developer disk images, streamed (iOS 7.1+) or left in /PublicStaging by AFC.

From iOS 8 the stream offer must carry the image signature; every mount request must. A mounted image makes
com.apple.mobile.screenshotr available (flag "DeveloperImageMounted" starts the phone with one mounted; flag
"RefuseMount" makes every mount fail). What was mounted is kept in phone.mounted_images (mount path, image size)."""
import os

from .. import services
from ..wire import recv_exact

STREAM_FROM = (7, 1)
SIGNED_STREAM_FROM = (8, 0)
MEDIA_PREFIX = "/private/var/mobile/Media/"
MAX_IMAGE = 1 << 30


def signature(message):
    value = message.get("ImageSignature")
    return value if isinstance(value, bytes) and value else None


class ImageMounter(services.PlistService):
    def __init__(self, phone, sock):
        super().__init__(phone, sock)
        self.streamed = None  # size of the image received on this connection

    def Handle(self, message):
        command = message.get("Command") if isinstance(message, dict) else None
        handler = {"LookupImage": self.DoLookupImage, "ReceiveBytes": self.DoReceiveBytes,
                   "MountImage": self.DoMountImage}.get(command)
        if command == "Hangup":
            try:
                self.Send({"Status": "Complete"})
            except OSError:
                pass  # the computer need not wait for the farewell's answer
            return False
        if handler is None:
            self.Send({"Error": "UnknownCommand"})
            return None
        if message.get("ImageType") != "Developer":
            self.Send({"Error": "InvalidImageType"})
            return None
        return handler(message)

    def DoLookupImage(self, message):
        mounted = self.phone.image_mounted
        self.Send({"Status": "Complete", "ImagePresent": mounted,
                   "ImageSignature": [b"sim-mounted-signature"] if mounted else []})

    def DoReceiveBytes(self, message):
        size = message.get("ImageSize")
        if self.phone.Version() < STREAM_FROM:
            self.Send({"Error": "UnknownCommand"})
        elif not isinstance(size, int) or isinstance(size, bool) or not 0 < size <= MAX_IMAGE:
            self.Send({"Error": "InvalidImageSize"})
        elif self.phone.Version() >= SIGNED_STREAM_FROM and signature(message) is None:
            self.Send({"Error": "ImageSignatureMissing"})
        else:
            self.Send({"Status": "ReceiveBytesAck"})
            left = size
            while left:
                left -= len(recv_exact(self.sock, min(left, 1 << 20)))
            self.streamed = size
            self.Send({"Status": "Complete"})

    def InterStagedSize(self, path):
        """Size of an image left on the media file system at a mount path, or None."""
        if not isinstance(path, str) or not path.startswith(MEDIA_PREFIX) or ".." in path.split("/"):
            return None
        local = os.path.join(self.phone.root, path[len(MEDIA_PREFIX):])
        return os.path.getsize(local) if os.path.isfile(local) else None

    def DoMountImage(self, message):
        path = message.get("ImagePath")
        size = self.streamed if self.streamed is not None else self.InterStagedSize(path)
        if signature(message) is None:
            self.Send({"Error": "ImageSignatureMissing"})
        elif self.phone.image_mounted:
            self.Send({"Error": "ImageMountFailed", "DetailedError": "an image is already mounted"})
        elif size is None:
            self.Send({"Error": "ImageMountFailed", "DetailedError": "no image at " + str(path)})
        elif self.phone.flags.get("RefuseMount"):
            self.Send({"Error": "ImageMountFailed"})
        else:
            with self.phone.lock:
                self.phone.image_mounted = True
                self.phone.mounted_images.append((path, size))
            self.Send({"Status": "Complete"})


services.register("com.apple.mobile.mobile_image_mounter", ImageMounter.Serve)
