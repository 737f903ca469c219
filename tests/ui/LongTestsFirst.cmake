# Read by CTest after the discovered tests are defined (see CMakeLists.txt): the window's longest
# tests, with a cost that puts them ahead of the rest.
foreach(name Walk.ThousandsOfRandomCommandsKeepTheWindowWhole BadFiles.AnOddButReadableFileIsShown)
    foreach(prefix "" "OnDisk:")
        set_tests_properties("${prefix}${name}" PROPERTIES COST 1000)
    endforeach()
endforeach()
