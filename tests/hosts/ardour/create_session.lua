-- ardour7-lua create_session.lua DIR NAME TYPE ID DENSITY HIGHPASS OUTPUT DRYWET
-- A new 48 kHz session with one stereo track whose first processor is the plug-in ID of TYPE
-- ("LV2": its URI; "VST3": its name), its four parameters set as the host shows them, saved.
local dir, name, type, id = arg[1], arg[2], arg[3], arg[4]
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session(dir, name, 48000), "cannot create the session")
local track = Session:new_audio_track(2, 2, nil, 1, "Velostra", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local plugin = ARDOUR.LuaAPI.new_plugin(Session, id, ARDOUR.PluginType[type], "")
assert(not plugin:isnil(), "Ardour finds no " .. type .. " plug-in " .. id)
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "cannot add the plug-in")
for i = 0, 3 do
  assert(ARDOUR.LuaAPI.set_processor_param(plugin, i, tonumber(arg[5 + i])), "cannot set parameter " .. i)
end
-- A VST 3 processor learns the values in the engine's next process calls.
ARDOUR.LuaAPI.usleep(500000)
Session:save_state("", false, false, false, false, false)
close_session()
