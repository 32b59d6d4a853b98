"""Photo thumbnails of simulated iPhones: the phone's own V2 pictures (made with ffmpeg) scaled to cover the square
and cut to its centre, the two names a photo's V2 picture is asked under, and the cases that make no thumbnail."""
import os
import subprocess

from photoscene import PhotoTestCase, photodb

FORMAT = 5005
V2 = "/PhotoData/Thumbnails/V2"
EDGE = 100

BLUE, GREEN, RED = "blue", "green", "red"


def colour(pixel):
    """The dominant colour of an RGB pixel."""
    r, g, b = pixel
    return RED if r > max(g, b) else GREEN if g > max(r, b) else BLUE


def picture_size(path):
    """(width, height) of a picture as ffprobe reads it."""
    size = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                           "-of", "csv=p=0", path], check=True, capture_output=True, text=True).stdout
    return tuple(int(v) for v in size.strip().split(","))


def read_picture(path):
    """(width, height, rows of RGB pixels) of a picture as ffmpeg reads it."""
    width, height = picture_size(path)
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True).stdout
    rows = [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]
    return width, height, rows


def frame_widths(rows):
    """How far the blue frame reaches in from the left, right, top and bottom, along the middle row and column."""
    middle_row = [colour(p) for p in rows[len(rows) // 2]]
    middle_column = [colour(row[len(rows[0]) // 2]) for row in rows]

    def inward(line):
        return next(i for i, c in enumerate(line) if c == GREEN)

    return (inward(middle_row), inward(middle_row[::-1]), inward(middle_column), inward(middle_column[::-1]))


class PhotoThumbnailTest(PhotoTestCase):
    def Phone(self, photos, v2, caches=()):
        """A phone whose assets 1.. have the given file names under DCIM/100APPLE and whose V2 pictures are
        {file name: (width, height)}."""
        lib = photodb.Library("10.3")
        for pk, name in enumerate(photos, 1):
            lib.Asset(pk, filename=name, thumb=pk)
        files = lib.Files()
        files.update(photodb.thumbnail_files(format=FORMAT, caches=caches))
        files.update(photodb.v2_thumbnail_files(
            {"/DCIM/100APPLE/" + name: photodb.framed_jpeg(*size) for name, size in v2.items()}, FORMAT))
        udid = self.PhotoPhone("10.3", files)
        probe, dump = self.Loaded(udid)
        self.assertTrue(dump["loaded"])
        self.assertEqual(dump["thumbnailFormat"], FORMAT)
        return self.sim.Phone(udid), probe

    def Asked(self, phone, since=0):
        """The V2 paths the phone was asked about, in order, from request `since` on."""
        return [r["Path"] for r in phone.Requests("com.apple.afc")[since:]
                if r.get("Op") == "info" and r["Path"].startswith(V2)]

    def test_pictures_are_scaled_to_cover_the_square_and_cut_at_its_centre(self):
        sizes = {"IMG_0001.JPG": (640, 480), "IMG_0002.JPG": (480, 640), "IMG_0003.JPG": (300, 300)}
        phone, probe = self.Phone(list(sizes), sizes)
        for asset, (name, size) in enumerate(sizes.items(), 1):
            with self.subTest(picture=size):
                out = os.path.join(self.tmp, "thumb%d.png" % asset)
                self.assertEqual(probe("photothumb", asset, EDGE, out), {"photothumb": True})
                width, height, rows = read_picture(out)
                self.assertEqual((width, height), (EDGE, EDGE))
                # The square's frame (a tenth of its side) shows on all four sides alike, and no red from outside
                # the square reaches in past the outermost pixel.
                for reach in frame_widths(rows):
                    self.assertIn(reach, range(9, 12), frame_widths(rows))
                inner = [colour(p) for row in rows[1:-1] for p in row[1:-1]]
                self.assertNotIn(RED, inner)
        # A JPEG output name gives a JPEG.
        out = os.path.join(self.tmp, "thumb.jpg")
        self.assertEqual(probe("photothumb", 1, 48, out), {"photothumb": True})
        with open(out, "rb") as f:
            self.assertEqual(f.read(3), b"\xff\xd8\xff")
        self.assertEqual(picture_size(out), (48, 48))

    def test_the_two_names_of_a_photos_picture_are_asked_in_order(self):
        # (photo, where its V2 picture lies, the names asked in order)
        cases = [
            ("IMG_0010.MOV", "IMG_0010.JPG", ["IMG_0010.MOV", "IMG_0010.JPG"]),
            ("IMG_0011.Mov", "IMG_0011.JPG", ["IMG_0011.Mov", "IMG_0011.JPG"]),
            ("IMG_0012.JPG", "IMG_0012.MOV", ["IMG_0012.JPG", "IMG_0012.MOV"]),
            ("IMG_0013.PNG", "IMG_0013.PNG", ["IMG_0013.PNG"]),
        ]
        phone, probe = self.Phone([c[0] for c in cases], {c[1]: (64, 48) for c in cases})
        for asset, (photo, _, asked) in enumerate(cases, 1):
            with self.subTest(photo=photo):
                since = len(phone.Requests("com.apple.afc"))
                out = os.path.join(self.tmp, "t%d.png" % asset)
                self.assertEqual(probe("photothumb", asset, 32, out), {"photothumb": True})
                # The names in order, then the copy's own look at the one found.
                self.assertEqual(self.Asked(phone, since),
                                 ["%s/DCIM/100APPLE/%s/%d.JPG" % (V2, name, FORMAT) for name in asked + asked[-1:]])
                self.assertEqual(picture_size(out), (32, 32))

    def test_no_thumbnail_and_no_file(self):
        # Asset 1 has a V2 picture, asset 2 none (its cache file has no decoder), asset 99 is not in the library.
        phone, probe = self.Phone(["IMG_0001.JPG", "IMG_0002.JPG"], {"IMG_0001.JPG": (64, 48)}, caches=["5005"])
        out = os.path.join(self.tmp, "none.png")
        cases = [(2, EDGE, True), (99, EDGE, False), (1, 0, False), (1, -1, False), (1, 20000, False)]
        for asset, edge, asks_phone in cases:
            with self.subTest(asset=asset, edge=edge):
                with open(out, "wb") as f:
                    f.write(b"stale")  # a false answer leaves no file at the output path
                since = len(phone.Requests("com.apple.afc"))
                self.assertEqual(probe("photothumb", asset, edge, out), {"photothumb": False})
                self.assertFalse(os.path.exists(out))
                self.assertEqual(bool(phone.Requests("com.apple.afc")[since:]), asks_phone)
        # The edge bounds themselves are taken.
        out = os.path.join(self.tmp, "bound.jpg")
        for edge in (1, 4096):
            with self.subTest(edge=edge):
                self.assertEqual(probe("photothumb", 1, edge, out), {"photothumb": True})
                self.assertEqual(picture_size(out), (edge, edge))
