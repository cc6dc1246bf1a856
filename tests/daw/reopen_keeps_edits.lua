-- Checks in Ardour (headless, ardour7-lua with the "None (Dummy)" backend) that a project whose Gorvanth
-- instances were given a program and then edited comes back with the edits after it is reopened.
--
-- Run through reopen_keeps_edits.sh, which sets up the plug-in path, the scan and the busy loops. This file is
-- called once per phase:
--
--   ardour7-lua reopen_keeps_edits.lua create <session-dir> <name> <expect-file> [tracks [programs|no-programs
--       [edit-after-seconds]]]
--       New session with <tracks> MIDI tracks (default 16), each holding Gorvanth. Every instance gets a program
--       the way Ardour's preset menu gives one (Plugin:load_preset with the plug-in's "VST3-P:" record, which
--       sets the plug-in's program-change parameter), then 5 to 10 parameters are edited through their
--       automation controls (as a knob in Ardour's generic plug-in window does). The session is saved and what
--       every instance holds is written to <expect-file>. With "no-programs" the instances keep the program
--       they start with and are only edited.
--
--   ardour7-lua reopen_keeps_edits.lua reopen-in-process <session-dir> <name> <expect-file> <first-save>
--           <count> <settle-seconds> <busy-loops> [carry]
--       The same check <count> times in one process, closing and opening the session in between.
--
--   ardour7-lua reopen_keeps_edits.lua check <session-dir> <name> <expect-file> <label> [settle-seconds]
--       Opens the session, lets the engine run, reads every parameter back, saves again and compares what Ardour
--       shows and what the saved file holds with <expect-file>. Prints one "SUMMARY" line and one "LOSS" line per
--       parameter that differs.
--
-- Three views of an instance are compared:
--   live   the parameter values Ardour reads from the plug-in after the reopen,
--   ports  the <Port> values Ardour writes into the session file on the next save,
--   chunk  the plug-in's own state inside the session file's <chunk> (plain values, by parameter id).

local TOLERANCE = 1e-5          -- normalised values (live, ports)
local REL_TOLERANCE = 1e-5      -- plain values in the plug-in's own state (chunk)

-- Continuous parameters the edits go to (indices in Ardour's parameter list). Switches, choices, the
-- randomise triggers, the network port and the bypass are left alone: a choice would round a distinctive
-- value to one of its few values, and a trigger changes other parameters.
local EDITABLE = { 0, 1, 2, 8, 9, 11, 12, 14, 16, 17, 18, 24, 28, 29, 30, 36, 38 }
local N_PROGRAMS = 128

local function out(...)
	print(...)
	io.stdout:flush()
end

local function fail(msg)
	out("ERROR: " .. msg)
	os.exit(2)
end

-------------------------------------------------------------------------------
-- Small helpers

local function track_name(k) return string.format("G%02d", k) end

local function program_for(k) return (k * 37 + 5) % N_PROGRAMS end

local function gorvanth_info()
	for p in ARDOUR.LuaAPI.list_plugins():iter() do
		if p.type == ARDOUR.PluginType.VST3 and p.name == "Gorvanth" then return p end
	end
	return nil
end

local function insert_of(k)
	local r = Session:route_by_name(track_name(k))
	if r:isnil() then return nil end
	local proc = r:to_track():the_instrument()
	if proc:isnil() then return nil end
	return proc:to_insert()
end

local function read_live(pi)
	local plug = pi:plugin(0)
	local vals = {}
	for i = 0, plug:parameter_count() - 1 do
		local v = ARDOUR.LuaAPI.get_plugin_insert_param(pi, i, false)
		vals[i] = v
	end
	return vals
end

-- Lets the engine run: the program change and the state travel to the plug-in's audio side in the process
-- callback, and the plug-in finishes some of its work on its own message thread.
local function settle(seconds)
	ARDOUR.LuaAPI.wait_for_process_callback(20, 10)
	sleep(seconds)
	ARDOUR.LuaAPI.wait_for_process_callback(20, 10)
end

-------------------------------------------------------------------------------
-- Reading the session file

local B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local B64_INDEX = {}
for i = 1, #B64 do B64_INDEX[B64:sub(i, i)] = i - 1 end

local function base64_decode(s)
	s = s:gsub("[^%w%+/=]", "")
	local bytes = {}
	local bits, nbits = 0, 0
	for i = 1, #s do
		local c = s:sub(i, i)
		if c == "=" then break end
		bits = (bits << 6) | B64_INDEX[c]
		nbits = nbits + 6
		if nbits >= 8 then
			nbits = nbits - 8
			bytes[#bytes + 1] = string.char((bits >> nbits) & 0xff)
		end
	end
	return table.concat(bytes)
end

local function read_file(path)
	local f = io.open(path, "rb")
	if not f then return nil end
	local s = f:read("a")
	f:close()
	return s
end

-- Per track name: { ports = {[index] = value}, chunk = {[param id] = plain value}, preset = uri }
local function parse_session_file(path)
	local text = read_file(path)
	if not text then fail("cannot read " .. path) end
	local result = {}
	local pos = 1
	while true do
		local s, e, name = text:find('<Route[^>]- name="(G%d%d)"', pos)
		if not s then break end
		local route_end = text:find("</Route>", e, true) or #text
		local body = text:sub(e, route_end)
		local entry = { ports = {}, chunk = {}, preset = body:match('last%-preset%-uri="([^"]*)"') }
		local vst3 = body:match("<vst3.-</vst3>")
		if vst3 then
			local i = 0
			for v in vst3:gmatch('<Port id="%d+" value="([^"]*)"/>') do
				entry.ports[i] = tonumber(v)
				i = i + 1
			end
			local blob = vst3:match("<chunk>(.-)</chunk>")
			if blob then
				local raw = base64_decode(blob)
				for id, v in raw:gmatch('<PARAM id="([^"]+)" value="([^"]*)"') do
					entry.chunk[id] = tonumber(v)
				end
			end
		end
		result[name] = entry
		pos = route_end
	end
	return result
end

-------------------------------------------------------------------------------
-- The expectation file: one line per value, "<track> <view> <key> <value>", plus "<track> edited <index>" and
-- "<track> program <index> <value>" lines.

local function write_expect(path, expect)
	local f = io.open(path, "w")
	for k, e in ipairs(expect) do
		local name = track_name(k)
		f:write(string.format("%s preset %s\n", name, e.preset))
		for i, v in pairs(e.live) do f:write(string.format("%s live %d %.17g\n", name, i, v)) end
		for i, v in pairs(e.program) do f:write(string.format("%s program %d %.17g\n", name, i, v)) end
		for i, v in pairs(e.initial) do f:write(string.format("%s initial %d %.17g\n", name, i, v)) end
		for i, _ in pairs(e.edited) do f:write(string.format("%s edited %d\n", name, i)) end
		for id, v in pairs(e.chunk) do f:write(string.format("%s chunk %s %.17g\n", name, id, v)) end
	end
	f:close()
end

local function read_expect(path)
	local text = read_file(path)
	if not text then fail("cannot read " .. path) end
	local expect = {}
	for line in text:gmatch("[^\n]+") do
		local name, view, key, value = line:match("^(%S+) (%S+) (%S+) ?(%S*)$")
		local k = tonumber(name:sub(2))
		expect[k] = expect[k] or { live = {}, program = {}, initial = {}, edited = {}, chunk = {} }
		local e = expect[k]
		if view == "preset" then e.preset = key
		elseif view == "live" then e.live[tonumber(key)] = tonumber(value)
		elseif view == "program" then e.program[tonumber(key)] = tonumber(value)
		elseif view == "initial" then e.initial[tonumber(key)] = tonumber(value)
		elseif view == "edited" then e.edited[tonumber(key)] = true
		elseif view == "chunk" then e.chunk[key] = tonumber(value)
		end
	end
	return expect
end

-------------------------------------------------------------------------------
-- create

local function create(dir, name, expect_path, n_tracks, with_programs, edit_after)
	local s = create_session(dir, name, 48000)
	if not s then fail("cannot create session " .. dir) end

	local info = gorvanth_info()
	if not info then fail("Gorvanth is not among Ardour's plug-ins (scan it first)") end

	local expect = {}
	for k = 1, n_tracks do
		-- A MIDI track with the instrument, as the "Add Track" dialog makes it.
		local tl = Session:new_midi_track(
			ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
			true, info, nil, nil, 1, track_name(k), ARDOUR.PresentationInfo.max_order,
			ARDOUR.TrackMode.Normal, true, false)
		if tl:size() ~= 1 then fail("could not add track " .. track_name(k)) end
	end
	settle(1)

	for k = 1, n_tracks do
		local pi = insert_of(k)
		if not pi then fail("no Gorvanth on " .. track_name(k)) end
		local plug = pi:plugin(0)

		-- The preset menu lists the plug-in's programs as records with "VST3-P:<class id>:<index>" URIs and
		-- loads the chosen one with load_preset, which sets the program-change parameter.
		local initial_values = read_live(pi)
		local program = program_for(k)
		local uri = string.format("VST3-P:%s:%04d", plug:unique_id(), program)
		local pr = plug:preset_by_uri(uri)
		if not pr or not pr.valid then fail("no program record " .. uri) end
		if with_programs then
			if not plug:load_preset(pr) then fail("load_preset failed for " .. uri) end
			if edit_after > 0 then settle(edit_after) end
		end

		local program_values = read_live(pi)

		-- 5 to 10 edits, each to a value well away from the program's own.
		local n_edits = 5 + (k % 6)
		local edited = {}
		for j = 1, n_edits do
			local pos = (k * 5 + j * 3) % #EDITABLE
			while edited[EDITABLE[pos + 1]] do pos = (pos + 1) % #EDITABLE end
			local index = EDITABLE[pos + 1]
			local v = 0.05 + ((k * 0.618 + j * 0.291) % 1.0) * 0.9
			if math.abs(v - program_values[index]) < 0.15 then v = (v + 0.45) % 0.9 + 0.05 end
			v = math.floor(v * 10000 + 0.5) / 10000
			if not ARDOUR.LuaAPI.set_plugin_insert_param(pi, index, v) then
				fail(string.format("cannot set %s parameter %d", track_name(k), index))
			end
			edited[index] = v
		end
		settle(0.5)

		local live = read_live(pi)
		for index, v in pairs(edited) do
			if math.abs(live[index] - v) > TOLERANCE then
				out(string.format("NOTE: %s parameter %d (%s) set to %.6f reads back %.6f", track_name(k), index,
					plug:parameter_label(index), v, live[index]))
			end
		end
		expect[k] = { preset = with_programs and uri or "none", live = live, program = program_values,
			initial = initial_values, edited = edited }
		if with_programs then
			out(string.format("%s program %d (%s), %d edits", track_name(k), program, pr.label, n_edits))
		else
			out(string.format("%s start-up program kept, %d edits", track_name(k), n_edits))
		end
	end

	Session:save_state("", false, false, false)
	local saved = parse_session_file(ARDOUR.LuaAPI.build_filename(dir, name .. ".ardour"))
	for k = 1, n_tracks do
		local f = saved[track_name(k)]
		if not f then fail("saved file lacks " .. track_name(k)) end
		expect[k].chunk = f.chunk
		local n = 0
		for i, v in pairs(expect[k].live) do
			if not f.ports[i] or math.abs(f.ports[i] - v) > TOLERANCE then n = n + 1 end
		end
		if n > 0 then out(string.format("NOTE: %s: %d port values in the first save differ from the live ones", track_name(k), n)) end
	end
	write_expect(expect_path, expect)
	out("created " .. dir)
end

-------------------------------------------------------------------------------
-- check

local function close_enough(a, b, rel)
	if a == nil or b == nil then return false end
	if rel then return math.abs(a - b) <= REL_TOLERANCE * math.max(1, math.abs(b)) end
	return math.abs(a - b) <= TOLERANCE
end

-- Sorts one instance's view into "kept" (every value as saved), "lost" (the program came back over the
-- restored state: every edit to a parameter the program sets away from the instance's start-up value holds
-- the program's value again, and whatever else differs holds the program's value too; an edit to a parameter
-- the program leaves at its start-up value survives a program load) or "mixed" (any other difference), and
-- lists every parameter that differs from the expectation.
local function classify(e, values, label, name)
	local diffs = {}
	local program_won = true
	for i, want in pairs(e.live) do
		local got = values[i]
		local at_program = close_enough(got, e.program[i])
		local program_sets = e.edited[i] and not close_enough(e.program[i], e.initial[i])
		if not close_enough(got, want) then
			diffs[#diffs + 1] = string.format("LOSS %s %s %s param %d%s expected %.6f found %s%s", label, name,
				"%s", i, e.edited[i] and " (edited)" or "", want, got and string.format("%.6f", got) or "nothing",
				at_program and " (= program value)" or "")
			if not at_program then program_won = false end
		elseif program_sets then
			program_won = false
		end
	end
	local verdict
	if #diffs == 0 then verdict = "kept"
	elseif program_won then verdict = "lost"
	else verdict = "mixed" end
	return verdict, diffs
end

local function classify_chunk(e, chunk, label, name)
	local diffs = {}
	for id, want in pairs(e.chunk) do
		if not close_enough(chunk[id], want, true) then
			diffs[#diffs + 1] = string.format("LOSS %s %s chunk %s expected %.9g found %s", label, name, id, want,
				chunk[id] and string.format("%.9g", chunk[id]) or "nothing")
		end
	end
	return #diffs == 0 and "kept" or "differs", diffs
end

local function check(dir, name, expect_path, label, settle_seconds)
	local expect = read_expect(expect_path)
	local s = load_session(dir, name)
	if not s then fail("cannot load session " .. dir) end

	-- What each instance shows straight after the load, before the engine has run for long: tells a loss that
	-- comes with the restore from one that lands later.
	local early = {}
	for k, e in ipairs(expect) do
		local pi = insert_of(k)
		if pi then
			local v = classify(e, read_live(pi), label, track_name(k))
			if v ~= "kept" then early[#early + 1] = track_name(k) .. "=" .. v end
		end
	end
	out(string.format("EARLY %s %s", label, #early > 0 and table.concat(early, " ") or "all kept"))

	settle(settle_seconds)

	-- A control run: choosing another program and then each instance's own program again after the reopen
	-- must show up as every edit lost, which shows the comparison below can see a loss at all. (Choosing the
	-- program the instance holds already does nothing: the plug-in only loads a program that differs.)
	if label:match("^control") then
		for _, offset in ipairs({ 1, 0 }) do
			for k, e in ipairs(expect) do
				local plug = insert_of(k):plugin(0)
				local program = (program_for(k) + offset) % N_PROGRAMS
				plug:load_preset(plug:preset_by_uri(string.format("VST3-P:%s:%04d", plug:unique_id(), program)))
			end
			settle(settle_seconds)
		end
	end

	local counts = { live = { kept = 0, lost = 0, mixed = 0 }, ports = { kept = 0, lost = 0, mixed = 0 },
		chunk = { kept = 0, differs = 0 } }
	local lines = {}
	local live_views = {}
	for k, e in ipairs(expect) do
		local pi = insert_of(k)
		if not pi then fail("no Gorvanth on " .. track_name(k) .. " after reopening") end
		live_views[k] = read_live(pi)
	end

	Session:save_state("", false, false, false)
	local saved = parse_session_file(ARDOUR.LuaAPI.build_filename(dir, name .. ".ardour"))

	for k, e in ipairs(expect) do
		local tn = track_name(k)
		local v, diffs = classify(e, live_views[k], label, tn)
		counts.live[v] = counts.live[v] + 1
		for _, d in ipairs(diffs) do lines[#lines + 1] = string.format(d, "live") end

		local f = saved[tn] or { ports = {}, chunk = {} }
		v, diffs = classify(e, f.ports, label, tn)
		counts.ports[v] = counts.ports[v] + 1
		for _, d in ipairs(diffs) do lines[#lines + 1] = string.format(d, "ports") end

		v, diffs = classify_chunk(e, f.chunk, label, tn)
		counts.chunk[v] = counts.chunk[v] + 1
		for _, d in ipairs(diffs) do lines[#lines + 1] = d end

		if e.preset ~= "none" and f.preset ~= e.preset then
			lines[#lines + 1] = string.format("NOTE %s %s last preset %s, expected %s", label, tn, tostring(f.preset), e.preset)
		end
	end

	for _, l in ipairs(lines) do out(l) end
	out(string.format("SUMMARY %s live kept=%d lost=%d mixed=%d | saved ports kept=%d lost=%d mixed=%d | saved chunk kept=%d differs=%d",
		label, counts.live.kept, counts.live.lost, counts.live.mixed,
		counts.ports.kept, counts.ports.lost, counts.ports.mixed, counts.chunk.kept, counts.chunk.differs))
end

-------------------------------------------------------------------------------

-- Reopens the session <count> times in this one process (as File > Open in a running Ardour does), every
-- second time beside <busy> "yes" loops. Unless <carry> is "carry", each reopen starts from <first-save>.
local function reopen_in_process(dir, name, expect_path, first_save, count, settle_seconds, busy, carry)
	local session_file = ARDOUR.LuaAPI.build_filename(dir, name .. ".ardour")
	for i = 1, count do
		if carry ~= "carry" then
			local f = io.open(session_file, "wb")
			f:write(read_file(first_save))
			f:close()
		end
		local pids = {}
		local label = string.format("inprocess-%d-%s", i, i % 2 == 0 and "busy" or "quiet")
		if i % 2 == 0 then
			for _ = 1, busy do
				local p = io.popen("yes >/dev/null 2>&1 & echo $!")
				pids[#pids + 1] = tonumber(p:read("l"))
				p:close()
			end
		end
		check(dir, name, expect_path, label, settle_seconds)
		for _, pid in ipairs(pids) do os.execute("kill " .. pid) end
		close_session()
	end
end

-------------------------------------------------------------------------------

local phase = arg[1]
if not AudioEngine:set_backend("None (Dummy)", "", "") then fail("no dummy backend") end
if phase == "create" then
	create(arg[2], arg[3], arg[4], tonumber(arg[5] or "16"), arg[6] ~= "no-programs", tonumber(arg[7] or "1"))
elseif phase == "check" then
	check(arg[2], arg[3], arg[4], arg[5] or "reopen", tonumber(arg[6] or "3"))
elseif phase == "reopen-in-process" then
	reopen_in_process(arg[2], arg[3], arg[4], arg[5], tonumber(arg[6]), tonumber(arg[7]), tonumber(arg[8]), arg[9])
else
	fail("usage: create <dir> <name> <expect> [tracks] | check <dir> <name> <expect> <label> [settle-seconds]")
end
