# Names shared by the icon rendering (app/) and the install rules (packaging/).
set(VARNABY_APP_ID com.quelmar.Varnaby)
set(VARNABY_ICON_SIZES 16 22 24 32 48 64 128 256)
