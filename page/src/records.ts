// Generated from the native side's record tables (src/photo/record_fields.hpp), whose types
// say what each field means (src/photo/record.hpp): edit those, then run
//   cmake --build build/release --target page_records
// A test of the native side checks that this file is what they make.

// The raw measures of one photo; each only when it could be computed.
export interface Measurements {
  focus?: number;
  face_sharpness?: number;
  soft_share?: number;
  faces?: number;
  faces_closed?: number;
  closed_eyes?: number;
  underexposed?: number;
  overexposed?: number;
}

// The verdicts shown to the user, each only when set; severities from 0 to 1.
export interface BadShot {
  blur?: number;
  closed_eyes?: number;
  underexposed?: number;
  overexposed?: number;
  faces?: number;
  faces_closed?: number;
}

// A photo's dominant hue in CIELAB degrees [0, 360) and the share of pixels near it.
export interface Colour {
  hue: number;
  coverage: number;
}

// One photo as the native side writes it.
export interface Photo {
  path: string;
  name: string;
  size: number;
  width: number;
  height: number;
  taken: number;
  blur: number | null;
  preview: string;
  thumb: string | null;
  measurements: Measurements;
  bad_shot: BadShot;
  library: boolean;
  missing: boolean;
  lat: number | null;
  lon: number | null;
  preview_dims: [number, number] | null;
  format: string;
  device: string | null;
  colour: Colour | null;
  kind: string | null;
}
