# Two virtual monitors side by side (Qt's offscreen platform).
set(TEST_PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${dir}/two_screens.json")
