-- ardour7-lua read_controls.lua DIR NAME
-- Opens the saved session and prints the four parameters of the track's plug-in as Ardour
-- restored them, as it shows them.
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(load_session(arg[1], arg[2]), "cannot open the session")
local plugin = Session:route_by_name("Velostra"):nth_plugin(0)
assert(not plugin:isnil(), "the track has no plug-in")
for i = 0, 3 do
  print(string.format("control %d = %.9g", i, ARDOUR.LuaAPI.get_processor_param(plugin, i, true)))
end
close_session()
