# Lets find_package(GTest) succeed when GoogleTest is built from its sources inside this project
# (the cross build, which has no GoogleTest libraries for its target): the top CMakeLists.txt has
# already made the targets GTest::gtest and GTest::gtest_main.
if(NOT TARGET GTest::gtest OR NOT TARGET GTest::gtest_main)
    set(GTest_FOUND FALSE)
    set(GTest_NOT_FOUND_MESSAGE "GoogleTest from source was not added (QUENDAR_GTEST_SOURCE_DIR)")
    return()
endif()
set(GTest_FOUND TRUE)
