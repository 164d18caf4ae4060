# JUCE from Debian's juce-modules-source, compiled into one static library. The module settings are
# PUBLIC so that every consumer sees the same class layouts as the library.
set(JUCE_MODULES_DIR "/usr/share/juce/modules" CACHE PATH "Folder holding the JUCE modules")
if(NOT EXISTS "${JUCE_MODULES_DIR}/juce_core/juce_core.h")
    message(FATAL_ERROR "JUCE modules not found in ${JUCE_MODULES_DIR} (package juce-modules-source)")
endif()

set(TAVESK_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)

set(_juce_sources)
foreach(_m IN LISTS TAVESK_JUCE_MODULES)
    list(APPEND _juce_sources "${JUCE_MODULES_DIR}/${_m}/${_m}.cpp")
endforeach()

add_library(juce STATIC ${_juce_sources})
add_library(juce::juce ALIAS juce)
target_include_directories(juce SYSTEM PUBLIC "${JUCE_MODULES_DIR}")
target_compile_options(juce PRIVATE -w)

set(_juce_defs
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_CATCH_UNHANDLED_EXCEPTIONS=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_DARK_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    # Audio chat plays through ALSA (which reaches PulseAudio or PipeWire through its plugins); no
    # file formats and no plug-in hosting are needed.
    JUCE_ALSA=1
    JUCE_JACK=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_CDREADER=0
    JUCE_USE_CDBURNER=0
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_ARA=0)
foreach(_m IN LISTS TAVESK_JUCE_MODULES)
    list(APPEND _juce_defs JUCE_MODULE_AVAILABLE_${_m}=1)
endforeach()
target_compile_definitions(juce PUBLIC ${_juce_defs}
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1>)

target_link_libraries(juce PUBLIC
    PkgConfig::FREETYPE PkgConfig::LIBPNG PkgConfig::LIBJPEG PkgConfig::ZLIB PkgConfig::ALSA
    Threads::Threads ${CMAKE_DL_LIBS} rt)
