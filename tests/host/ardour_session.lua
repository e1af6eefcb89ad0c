-- Plays live input through N tracks of a headless Ardour session, each with
-- one plug-in (or none), and counts the engine's xruns. Run by
-- ardour_xruns.sh, which starts the JACK server, feeds the tracks and reads
-- the threads' figures from /proc while this measures.
--
-- arguments: session-dir plugin instances settle-seconds measure-seconds
--   plugin: none | vst3 | lv2 | peer
local dir, plugin = arg[1], arg[2]
local instances, settle, seconds = tonumber(arg[3]), tonumber(arg[4]), tonumber(arg[5])

local function say(...)
    print(...)
    io.stdout:flush()
end

local function touch(name)
    local f = io.open(dir .. "/" .. name, "w")
    f:close()
end

local function exists(name)
    local f = io.open(dir .. "/" .. name, "r")
    if f then f:close() end
    return f ~= nil
end

local plugins = {
    vst3 = { "Orva", ARDOUR.PluginType.VST3 },
    lv2 = { "urn:quonlabs:orva", ARDOUR.PluginType.LV2 },
    peer = { "urn:dragonfly:room", ARDOUR.PluginType.LV2 },
}

AudioEngine:set_backend("JACK", "", "")
local session = create_session(dir, "xruns", 48000)
if not session or not AudioEngine:running() then
    say("FAILED: no session, or its engine is not running")
    os.exit(1)
end

local tracks = session:new_audio_track(2, 2, nil, instances, "drums",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false, false)

for track in tracks:iter() do
    local wanted = plugins[plugin]
    if wanted then
        local processor = ARDOUR.LuaAPI.new_plugin(session, wanted[1], wanted[2], "")
        if processor:isnil() then
            say("FAILED: plug-in not found: " .. plugin)
            os.exit(1)
        end
        track:add_processor_by_index(processor, 0, nil, true)
    end
    track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput,
        PBD.GroupControlDisposition.NoGroup)
end

local latency = 0
for track in tracks:iter() do latency = track:signal_latency() end
say(string.format("READY latency=%d", latency))

while not exists("go") do sleep(0.1) end

session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(settle)
session:reset_xrun_count()
touch("measuring")

local load_sum, load_peak, last, when = 0.0, 0.0, 0, {}
for second = 1, seconds do
    sleep(1)
    local load = AudioEngine:get_dsp_load()
    load_sum = load_sum + load
    if load > load_peak then load_peak = load end
    local xruns = session:get_xrun_count()
    if xruns > last then
        when[#when + 1] = string.format("%d:%d", second, xruns - last)
        last = xruns
    end
end
touch("measured")
say(string.format("RESULT xruns=%d mean_load=%.1f peak_load=%.1f rolling=%s",
    session:get_xrun_count(), load_sum / seconds, load_peak, tostring(session:transport_rolling())))
say("XRUN_SECONDS " .. table.concat(when, " "))
session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
close_session()
