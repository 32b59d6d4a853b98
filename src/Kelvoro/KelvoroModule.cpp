// The iOS library's module object.
#include "Kelvoro/KelvoroModule.h"

#include "TavroSettings.h"

// Defines the library's one global module object, which holds the strip list and reads settings
// from its work folder.
CKelvoroModule _AtlModuleIOS;

// "+349" stands before "+34", which would otherwise be stripped first and leave the 9 behind.
CKelvoroModule::CKelvoroModule()
    : m_vecNumberStrip{"-", " ", "+86", "+886", "+1", "+33", "+349", "+39", "+34", "+351", "+81", "+31"} {}

std::string CKelvoroModule::GetSetting(const char* key) const { return ReadTavroSetting(m_strWorkDir, key); }
