-- Prints "found TYPE" for each of the Velostra plug-ins an Ardour session can make from what
-- Ardour finds on its own search paths:  ardour7-lua ardour_finds.lua SESSION_FOLDER
local folder = arg[1]
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(folder, "finds", 48000)
assert(s, "no session")
for _, t in ipairs({{ARDOUR.PluginType.LXVST, "Velostra", "VST2"}, {ARDOUR.PluginType.LV2, "urn:quillhaven:velostra", "LV2"}}) do
  local p = ARDOUR.LuaAPI.new_plugin(Session, t[2], t[1], "")
  if not p:isnil() then print("found " .. t[3]) end
end
close_session()
