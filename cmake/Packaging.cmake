# What a desktop needs to show and document the programs (the desktop entry, icons, the
# software centre's entry, manual pages), installed with them, and the Debian package built from
# the installed tree by CPack (scripts/package.sh).

set(VELMORA_APP_ID org.velmora.Velmora)
set(VELMORA_HOMEPAGE "https://velmora.org/" CACHE STRING "The project's site (AppStream URLs)")
set(VELMORA_RELEASE_DATE "2026-12-13" CACHE STRING "The release date of this version")
set(VELMORA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

configure_file(${VELMORA_PACKAGING_DIR}/${VELMORA_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/${VELMORA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${VELMORA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VELMORA_PACKAGING_DIR}/${VELMORA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/src/app/resources/velmora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${VELMORA_APP_ID}.svg)

# Bitmap icons for the menus and docks that do not draw SVG, rendered from the one drawing.
find_program(VELMORA_RSVG rsvg-convert)
if(VELMORA_RSVG)
    set(icon_outputs)
    foreach(size 16 24 32 48 64 128 256)
        set(dir ${PROJECT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps)
        add_custom_command(OUTPUT ${dir}/${VELMORA_APP_ID}.png
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND ${VELMORA_RSVG} -w ${size} -h ${size}
                    -o ${dir}/${VELMORA_APP_ID}.png ${PROJECT_SOURCE_DIR}/src/app/resources/velmora.svg
            DEPENDS ${PROJECT_SOURCE_DIR}/src/app/resources/velmora.svg VERBATIM)
        list(APPEND icon_outputs ${dir}/${VELMORA_APP_ID}.png)
    endforeach()
    add_custom_target(velmora_icons ALL DEPENDS ${icon_outputs})
    install(DIRECTORY ${PROJECT_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
else()
    message(STATUS "rsvg-convert not found: only the scalable icon is installed")
endif()

# The manual pages come from the programs' own --help, so they cannot drift from them. The
# sanitizer build does not make them (its programs report the platform libraries' leaks).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND NOT VELMORA_SANITIZE)
    set(man_dir ${PROJECT_BINARY_DIR}/man)
    add_custom_command(OUTPUT ${man_dir}/larvessa.1.gz ${man_dir}/larvessa-cli.1.gz
        COMMAND ${Python3_EXECUTABLE} ${VELMORA_PACKAGING_DIR}/make_manpages.py
                --app $<TARGET_FILE:larvessa> --cli $<TARGET_FILE:larvessa-cli>
                --version ${PROJECT_VERSION} --date ${VELMORA_RELEASE_DATE} --out ${man_dir}
        DEPENDS ${VELMORA_PACKAGING_DIR}/make_manpages.py larvessa larvessa-cli larvessa_cli_full
                larvessa_cli_play
        VERBATIM)
    add_custom_target(velmora_manpages ALL DEPENDS ${man_dir}/larvessa.1.gz ${man_dir}/larvessa-cli.1.gz)
    install(FILES ${man_dir}/larvessa.1.gz ${man_dir}/larvessa-cli.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The package's documentation folder: copyright and changelog, as Debian requires.
install(FILES ${VELMORA_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
    COMMAND gzip -9nc ${VELMORA_PACKAGING_DIR}/changelog > ${changelog}
    DEPENDS ${VELMORA_PACKAGING_DIR}/changelog VERBATIM)
add_custom_target(velmora_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)

# The Debian package. Depends come from the binaries (dpkg-shlibdeps) plus the GStreamer
# plug-ins playback needs; the plug-ins for less common formats are recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_CONTACT "The Velmora developers <developers@velmora.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELMORA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, shared-mime-info, opencc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-plugins-bad, gstreamer1.0-plugins-ugly, gstreamer1.0-libav, qt6-translations-l10n")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music library manager, tag editor and player")
# CPack lays the summary and this text out as Debian's description (the paragraphs indented, an
# empty line as " .").
set(CPACK_PACKAGE_DESCRIPTION "Velmora keeps one record for every music file of a collection, read from the
files' own stream facts and tags, and lets you browse it by artist and album
under their pinyin or Latin first letters, by folder, category and
favourites, search it, and play it with a ten-band equalizer and
synchronised LRC lyrics.

Its tools edit tags, rename files from tags and tags from file names,
organise songs into folders and repair tag texts written in the wrong code
page. Every change is recorded and can be undone. The command-line tool
larvessa-cli offers the same library and tools to scripts.")
include(CPack)
