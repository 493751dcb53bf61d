-- ardour7-lua create_session.lua DIR NAME URI DENSITY HIGHPASS OUTPUT DRYWET
-- A new 48 kHz session with one stereo track whose first processor is the LV2 plug-in URI, its
-- four controls set, saved.
local dir, name, uri = arg[1], arg[2], arg[3]
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session(dir, name, 48000), "cannot create the session")
local track = Session:new_audio_track(2, 2, nil, 1, "Velostra", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local plugin = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "Ardour finds no plug-in " .. uri)
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "cannot add the plug-in")
for i = 0, 3 do
  assert(ARDOUR.LuaAPI.set_processor_param(plugin, i, tonumber(arg[4 + i])), "cannot set control " .. i)
end
Session:save_state("", false, false, false, false, false)
close_session()
