# The checks of the editor's art (tools/art): decoding, filmstrips, button states, the
# cursor, repeatable bytes and the contact sheet. Included from tests/CMakeLists.txt.

gorvanth_test(NAME gui_look_art_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ArtTest.cpp
    LIBS
        gorvanth_art
        gorvanth_resources
        gorvanth_tools
        gorvanth_test_support)
