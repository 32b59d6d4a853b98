// The device's iTunes database id counters, shared by every database object made for the device.
// Readers raise a counter to a higher value they meet; writers increment it and take the new value.
#pragma once

struct iTunesCDBInfo {
  int m_iMaxAlbumArtistID = 2010;     // highest album or artist id (one counter for both)
  int m_iMaxTrackID = 2010;           // highest track id
  long long m_llMainPlaylistPID = 0;  // persistent id of the master playlist last read
  int m_iMaxPlaylistOrder = 1;        // highest playlist entry position
  int m_iMaxArtworkID = 100;          // highest artwork id
};
