"""HTTP answers of the simulated companion app."""

REASONS = {200: "OK", 400: "Bad Request", 404: "Not Found", 500: "Internal Server Error"}


def head(status, length, content_type="text/plain; charset=utf-8"):
    """The status line and headers of an answer whose body has length bytes; the connection closes after it."""
    return (b"HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
            % (status, REASONS.get(status, "Status").encode(), content_type.encode(), length))


def response(status, body, content_type="text/plain; charset=utf-8"):
    return head(status, len(body), content_type) + body


def redirect(location):
    """A 302 to location, without a body."""
    return (b"HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
            % location.encode())
