// job/numeric_fields
