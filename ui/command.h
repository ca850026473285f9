// The command ids of the menus, accelerators, toolbar buttons and context
// menus, one set for the frame, its view and the application window's
// system menu (the resource script uses the same numbers).
#pragma once

constexpr int GDOC_CMD_NEW_WINDOW = 2;
constexpr int GDOC_CMD_OPEN_URL = 3;
constexpr int GDOC_CMD_OPEN_LOCAL = 4;
constexpr int GDOC_CMD_CLOSE = 5;
constexpr int GDOC_CMD_SAVE_AS = 6;
constexpr int GDOC_CMD_PRINT = 7;
constexpr int GDOC_CMD_PAGE_SETUP = 8;
constexpr int GDOC_CMD_FRAME_SPARE = 9;  // in the frame's range, no item
constexpr int GDOC_CMD_EXIT = 10;
constexpr int GDOC_CMD_CUT = 11;
constexpr int GDOC_CMD_COPY = 12;
constexpr int GDOC_CMD_PASTE = 13;
constexpr int GDOC_CMD_SELECT_ALL = 14;
constexpr int GDOC_CMD_FIND = 15;
constexpr int GDOC_CMD_FIND_AGAIN = 16;
constexpr int GDOC_CMD_VIEW_SOURCE = 17;
constexpr int GDOC_CMD_PREFERENCES = 18;
constexpr int GDOC_CMD_HELPERS = 19;
constexpr int GDOC_CMD_BACK = 20;
constexpr int GDOC_CMD_FORWARD = 21;
constexpr int GDOC_CMD_HOME = 22;
constexpr int GDOC_CMD_HISTORY = 23;
constexpr int GDOC_CMD_HOTLIST = 24;
constexpr int GDOC_CMD_ADD_TO_HOTLIST = 25;
constexpr int GDOC_CMD_LOAD_IMAGES = 26;
constexpr int GDOC_CMD_RELOAD = 27;
constexpr int GDOC_CMD_TILE = 28;
constexpr int GDOC_CMD_CASCADE = 29;
constexpr int GDOC_CMD_HELP = 30;
constexpr int GDOC_CMD_ABOUT = 31;
constexpr int GDOC_CMD_LOAD_IMAGE = 32;
constexpr int GDOC_CMD_OPEN_IMAGE = 33;
constexpr int GDOC_CMD_COPY_IMAGE = 34;
constexpr int GDOC_CMD_IMAGE_WALLPAPER = 35;
constexpr int GDOC_CMD_DOWNLOAD_IMAGE = 36;
constexpr int GDOC_CMD_OPEN_LINK = 37;
constexpr int GDOC_CMD_OPEN_LINK_NEW = 38;
constexpr int GDOC_CMD_DOWNLOAD_LINK = 39;
constexpr int GDOC_CMD_LINK_TO_HOTLIST = 40;
constexpr int GDOC_CMD_CLONE_WINDOW = 41;
constexpr int GDOC_CMD_SET_HOME = 42;
constexpr int GDOC_CMD_STOP = 43;
constexpr int GDOC_CMD_NEXT_WINDOW = 44;
constexpr int GDOC_CMD_MORE_WINDOWS = 56;
constexpr int GDOC_CMD_WINDOW_FIRST = 57;  // the Window menu's list
constexpr int GDOC_CMD_WINDOW_LAST = 65;
constexpr int GDOC_CMD_UNDO = 153;
constexpr int GDOC_CMD_VIEW_BACKGROUND = 155;
constexpr int GDOC_CMD_BACKGROUND_WALLPAPER = 156;
