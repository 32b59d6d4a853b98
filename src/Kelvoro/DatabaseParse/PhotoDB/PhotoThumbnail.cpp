// Thumbnail cache files: no decoder for their content.
#include "Kelvoro/DatabaseParse/PhotoDB/PhotoThumbnail.h"

bool CPhotoThumbnail::CreatePhotoThumbnail(int /*index*/, int /*edge*/, const std::string& /*path*/) { return false; }
